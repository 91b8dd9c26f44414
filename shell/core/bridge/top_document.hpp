// The document shown in a web view's top frame, for engines that deliver bridge messages without
// saying which frame or document posted them (WebKitGTK). Only the top frame's document holds the
// key, but a message can still arrive after that document is gone, and the view's address
// changes as soon as the next load starts, before the document does. So the backend reports each
// committed load, the bridge script announces its document's nonce when it starts, and a call is
// decided only when it carries that nonce, with that document's address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::core::bridge {

class TopDocument {
 public:
  // A new document now fills the top frame, from `url`; no document is announced yet.
  void committed(std::string url);

  // The announcement of the script in the committed document. Only the first after a commit
  // counts: the new document's script announces itself before any page script can run, so a
  // later announcement can only come from a document that is already gone.
  void announced(std::string_view nonce);

  // The address to decide a call of the document `nonce` with, given the view's current
  // address: that address while it keeps the committed document's origin (same-document
  // navigation), else the committed one (another load has started). Nothing when `nonce` is not
  // the announced document's.
  std::optional<std::string> address(std::string_view nonce, std::string_view current_url) const;

 private:
  std::string m_url;
  std::string m_origin;
  std::optional<std::string> m_nonce;
};

}  // namespace shell::core::bridge
