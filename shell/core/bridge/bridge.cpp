#include "shell/core/bridge/bridge.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace shell::core::bridge {
namespace {

// Error values reach the page as JSON strings; ASCII-only output keeps them valid in any script.
std::string json_string(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

Answer reject(const Message& message, std::string_view text) {
  return {Settlement::reject, message.error, json_string(text)};
}

std::string not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace

std::string answer_script(const Answer& answer) {
  return "window.__zevurir_ipc.settle(" + std::to_string(answer.id) + "," + answer.value + ");";
}

void write_to_stderr(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

Bridge::Bridge(const PermissionSet& permissions, const ModuleRegistry& modules,
               const BridgeKey& key, OriginClassifier origins, DiagnosticSink diagnostics)
    : m_permissions(permissions),
      m_modules(modules),
      m_key(key),
      m_origins(std::move(origins)),
      m_diagnostics(std::move(diagnostics)) {}

std::optional<Answer> Bridge::handle(std::string_view message_text, const CallSource& source) {
  Result<Message> parsed = parse_message(message_text);
  if (!parsed) {
    m_diagnostics("bridge: dropped a malformed message: " + parsed.error().message);
    return std::nullopt;
  }
  const Message& message = parsed.value();
  Decision decision;
  {
    const std::lock_guard lock(m_mutex);
    decision = decide(m_permissions, m_origins, m_key, source, message.key, message.command);
  }
  switch (decision.verdict) {
    case Verdict::drop:
      m_diagnostics(key_mismatch_line);
      return std::nullopt;
    case Verdict::refuse:
      return reject(message, "Command " + message.command + " not allowed by ACL");
    case Verdict::dispatch:
      break;
  }
  return dispatch(decision, message.command, message);
}

Answer Bridge::dispatch(const Decision& decision, std::string_view command,
                        const Message& message) {
  // No host command hands data to pages through a channel, so there is never any to fetch.
  if (command == channel_fetch_command) return reject(message, channel_not_found);
  // The application registers no command handler, so no application command is ever run.
  if (decision.command.kind == CommandClass::application)
    return reject(message, not_found(command));
  const Module* module = m_modules.find(decision.command.module);
  if (module == nullptr || !module->has_command(decision.command.name)) {
    return reject(message, not_found(decision.command.name));
  }
  // This host implements none of the built-in module commands; only a build that grants one
  // can get here.
  return reject(message, "Command " + std::string(decision.command.name) + " not implemented");
}

}  // namespace shell::core::bridge
