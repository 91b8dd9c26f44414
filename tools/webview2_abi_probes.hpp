// Compile-time probes of our WebView2 declarations, used by the translation unit that
// tools/check_webview2_abi.py writes. Each probe returns a plain value computed by mingw-w64 g++;
// the checker stores it in a constinit constant and reads it back from the object file, so every
// answer is the compiler's own. Field offsets and bit values are read there too: keep them in step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tr2/type_traits>
#include <tuple>
#include <type_traits>
#include <utility>

#include "shell/win32/com.hpp"
#include "shell/win32/webview2.hpp"

namespace abi_probe {

template <class T>
constexpr bool complete = requires {
  sizeof(T);
};

// A pointer to member function as g++ stores it (Itanium C++ ABI, which mingw-w64 follows too):
// `ptr` is 1 + the byte offset of the vtable slot for a virtual function, `adj` the
// this-adjustment.
struct Absent {
  std::intptr_t ptr = 0;
  std::intptr_t adj = 0;
};

template <class MemberPointer>
struct Member {
  static_assert(sizeof(MemberPointer) == sizeof(Absent));
  MemberPointer pointer{};
  bool present = false;
  std::uint64_t mismatches = 0;
};
static_assert(offsetof(Member<Absent>, present) == 16 &&
              offsetof(Member<Absent>, mismatches) == 24);

struct Iid {
  IID value{};
  bool present = false;
};
static_assert(offsetof(Iid, present) == 16);

struct Number {
  std::int64_t value = 0;
  bool present = false;
};
static_assert(offsetof(Number, present) == 8);

// Bits of a signature mismatch: the whole type, then what differs within it.
enum SignatureMismatch : std::uint64_t {
  type_differs = 1,
  class_differs = 2,
  return_differs = 4,
  arity_differs = 8,
  first_parameter_differs = 16,  // shifted left by the parameter's index
};

template <class T>
struct Signature {
  static constexpr bool decomposed = false;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> {
  static constexpr bool decomposed = true;
  using Return = R;
  using Class = C;
  using Parameters = std::tuple<A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) noexcept> : Signature<R (C::*)(A...)> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  static constexpr bool decomposed = true;
  using Return = R;
  using Class = void;
  using Parameters = std::tuple<A...>;
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};

template <class Got, class Want>
constexpr std::uint64_t mismatches() {
  if constexpr (std::is_same_v<Got, Want>) {
    return 0;
  } else {
    std::uint64_t found = type_differs;
    using G = Signature<Got>;
    using W = Signature<Want>;
    if constexpr (G::decomposed && W::decomposed) {
      if (!std::is_same_v<typename G::Class, typename W::Class>) found |= class_differs;
      if (!std::is_same_v<typename G::Return, typename W::Return>) found |= return_differs;
      constexpr std::size_t got = std::tuple_size_v<typename G::Parameters>;
      constexpr std::size_t want = std::tuple_size_v<typename W::Parameters>;
      if (got != want) found |= arity_differs;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((found |= std::is_same_v<std::tuple_element_t<I, typename G::Parameters>,
                                  std::tuple_element_t<I, typename W::Parameters>>
                       ? 0
                       : first_parameter_differs << I),
         ...);
      }
      (std::make_index_sequence<(got < want ? got : want)>{});
    }
    return found;
  }
}

// Bits of a base mismatch of an interface.
enum BaseMismatch : std::uint64_t {
  other_direct_bases = 1,  // its direct bases are not exactly the parent
  parent_not_public = 2,
  parent_is_virtual = 4,
  not_one_pointer = 8,  // an interface object is its vtable pointer and nothing else
};

template <class I, class Parent>
constexpr std::uint64_t base_mismatches() {
  if constexpr (!complete<I>) {
    return 0;
  } else {
    std::uint64_t found = 0;
    if (!std::is_same_v<typename std::tr2::direct_bases<I>::type,
                        std::tr2::__reflection_typelist<Parent>>) {
      found |= other_direct_bases;
    }
    if (!std::is_convertible_v<I*, Parent*>) {
      found |= parent_not_public;
    } else if (!requires { static_cast<I*>(std::declval<Parent*>()); }) {
      found |= parent_is_virtual;
    }
    if (sizeof(I) != sizeof(void*)) found |= not_one_pointer;
    return found;
  }
}

// The types the checker can name in a report; index_of gives a type's place, -1 if absent.
template <class... T>
struct Types {};

template <class T, class... Known>
constexpr std::int64_t index_of(Types<Known...>) {
  std::int64_t index = 0;
  for (bool same : {std::is_same_v<T, Known>...}) {
    if (same) return index;
    ++index;
  }
  return -1;
}

// How many direct bases I has, and which is the first (its index in Known).
template <class... B>
constexpr std::int64_t count_of(std::tr2::__reflection_typelist<B...>) {
  return sizeof...(B);
}

template <class Known, class... B>
constexpr std::int64_t first_index_of(std::tr2::__reflection_typelist<B...>) {
  if constexpr (sizeof...(B) == 0) {
    return -1;
  } else {
    return index_of<std::tuple_element_t<0, std::tuple<B...>>>(Known{});
  }
}

template <class I>
constexpr Number direct_base_count() {
  if constexpr (complete<I>) {
    return {count_of(typename std::tr2::direct_bases<I>::type{}), true};
  } else {
    return {};
  }
}

template <class I, class Known>
constexpr Number first_direct_base() {
  if constexpr (complete<I>) {
    return {first_index_of<Known>(typename std::tr2::direct_bases<I>::type{}), true};
  } else {
    return {};
  }
}

// A virtual function declared after all of I's: its slot is the number of slots I has.
template <class I>
struct AfterLast : I {
  virtual void probe_after_last();
};

template <class I>
constexpr auto after_last_slot() {
  if constexpr (complete<I>) {
    return Member<decltype(&AfterLast<I>::probe_after_last)>{&AfterLast<I>::probe_after_last, true};
  } else {
    return Member<Absent>{};
  }
}

// What the IidOf traits (used by query_interface and ComObject) say about I.
template <class I>
constexpr Iid traits_iid() {
  if constexpr (requires { shell::win32::IidOf<I>::value; }) {
    return {shell::win32::iid_of<I>(), true};
  } else {
    return {};
  }
}

template <class I, class Known>
constexpr Number traits_parent() {
  if constexpr (requires { typename shell::win32::IidOf<I>::Parent; }) {
    return {index_of<typename shell::win32::IidOf<I>::Parent>(Known{}), true};
  } else {
    return {};
  }
}

// Bits of an enumeration mismatch.
enum EnumMismatch : std::uint64_t {
  not_an_enum = 1,
  not_32_bits = 2,
};

template <class E>
constexpr std::uint64_t enum_mismatches() {
  if constexpr (!std::is_enum_v<E>) {
    return not_an_enum;
  } else {
    return sizeof(E) == 4 ? 0 : not_32_bits;
  }
}

}  // namespace abi_probe
