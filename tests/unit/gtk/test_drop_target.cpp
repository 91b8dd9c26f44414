// The Linux twin's drop decision: file drags get the copy action, links and everything else
// are refused, as on Windows.
#include "shell/gtk/drop_target.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace shell::gtk {
namespace {

TEST(DropAction, CopyForFileListsOnlyRefusedForLinksAndAnythingElse) {
  // OR-ing two enum flags yields an int, so the combined set is cast back to GdkDragAction.
  const auto copy_and_move = static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE);
  const auto none = static_cast<GdkDragAction>(0);
  struct Case {
    const char* name;
    std::vector<const gchar*> uris;  // without the closing null
    GdkDragAction offered;
    GdkDragAction expected;
  };
  // Copy is expected only when every URI uses the file scheme and the source offers copy. The
  // scheme may be in any case and name any host. A single non-file URI anywhere, a lookalike
  // scheme, a bare path, an empty list or a move-only offer all give no action.
  const Case cases[] = {
      {"one file", {"file:///home/user/report.pdf"}, GDK_ACTION_COPY, GDK_ACTION_COPY},
      {"two files, more actions offered",
       {"file:///tmp/a.txt", "file:///tmp/b%20c.txt"},
       copy_and_move,
       GDK_ACTION_COPY},
      {"scheme in capitals", {"FILE:///tmp/a.txt"}, GDK_ACTION_COPY, GDK_ACTION_COPY},
      {"file on a named host", {"file://host/share/a.txt"}, GDK_ACTION_COPY, GDK_ACTION_COPY},
      {"a link", {"https://example.test/page"}, GDK_ACTION_COPY, none},
      {"a link offered for copy, move and link",
       {"http://127.0.0.1:8000/app/chat/"},
       static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK),
       none},
      {"a file and a link", {"file:///tmp/a.txt", "https://example.test/"}, GDK_ACTION_COPY, none},
      {"a link and a file", {"https://example.test/", "file:///tmp/a.txt"}, GDK_ACTION_COPY, none},
      {"a scheme that only starts like file", {"files:///tmp/a.txt"}, GDK_ACTION_COPY, none},
      {"a bare path", {"/tmp/a.txt"}, GDK_ACTION_COPY, none},
      {"an empty list", {}, GDK_ACTION_COPY, none},
      {"files the source only lets move", {"file:///tmp/a.txt"}, GDK_ACTION_MOVE, none},
  };
  for (const auto& c : cases) {
    // drop_action reads a null-terminated array, so each case's list is copied and closed with
    // nullptr.
    std::vector<const gchar*> uris = c.uris;
    uris.push_back(nullptr);
    EXPECT_EQ(drop_action(uris.data(), c.offered), c.expected) << c.name;
  }
  // A null pointer in place of the list is refused as well.
  EXPECT_EQ(drop_action(nullptr, GDK_ACTION_COPY), none) << "no list at all";
}

}  // namespace
}  // namespace shell::gtk
