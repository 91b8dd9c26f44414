/*
 * Remembers the top frame's committed address, its origin and the first nonce announced after that
 * commit; address() answers only for that nonce.
 */
#include "shell/core/bridge/top_document.hpp"

#include "shell/core/assets/asset_origin.hpp"

namespace shell::core::bridge {

void TopDocument::committed(std::string url) {
  m_origin = origin_of(url);
  m_url = std::move(url);
  m_nonce.reset();
}

void TopDocument::announced(std::string_view nonce) {
  // Ignored once a nonce is held, for an empty nonce, or before any commit.
  if (m_nonce || nonce.empty() || m_url.empty()) return;
  m_nonce = std::string(nonce);
}

std::optional<std::string> TopDocument::address(std::string_view nonce,
                                                std::string_view current_url) const {
  if (!m_nonce || *m_nonce != nonce) return std::nullopt;
  if (origin_of(current_url) == m_origin) return std::string(current_url);
  return m_url;
}

}  // namespace shell::core::bridge
