// A stand-in web browser for tests under Wine: registered as the handler of web addresses, it
// appends every address it is asked to open to a file and shows nothing.
// Usage: record_browser <record-file> <address>
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  FILE* record = _wfopen(argv[1], L"a, ccs=UTF-8");
  if (record == nullptr) return 1;
  std::fputws(argv[2], record);
  std::fputws(L"\n", record);
  std::fclose(record);
  return 0;
}
