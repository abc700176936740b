/*
 * Reads the store's configurable values by key through platform::settings::Value, handing it a
 * built-in text for each, which is the loopback address for the hosts and services. Nothing is
 * cached here, so every call asks the settings again.
 */
#include "local_store/store_settings.h"

#include "platform/settings.h"

namespace local_store {

std::string DatabasePassPhrase() {
  return platform::settings::Value("db_pass_phrase", "key.vantoremi.lo.qz");
}
std::string DefaultChatServerHost() {
  return platform::settings::Value("chat_server_host", "127.0.0.1");
}
std::string DefaultSearchServerHost() {
  return platform::settings::Value("search_server_host", "127.0.0.1");
}
std::string DefaultServiceAddress() {
  return platform::settings::Value("service_address", "127.0.0.1");
}
std::string DefaultUpdateServerAddress() {
  return platform::settings::Value("update_server_address", "127.0.0.1");
}
std::string EditionSearchServerAddress() {
  return platform::settings::Value("search_server_2826", "127.0.0.1");
}

}  // namespace local_store
