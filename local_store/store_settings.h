// Settings of the store: the databases' pass phrase and the deployment
// addresses written into new files. Each has the system's default and can be
// changed through platform::settings (never logged).
#pragma once

#include <string>

namespace local_store {

// The one pass phrase of every database file (the updater uses the same).
std::string DatabasePassPhrase();

std::string DefaultChatServerHost();     // WLCSPZB.NBIP
std::string DefaultSearchServerHost();   // URLPZB.URL
std::string DefaultServiceAddress();     // GSURLPZB, TXLURLPZB, WLYPURLPZB .URL
std::string DefaultUpdateServerAddress();  // SJPZB.FWQIP
std::string EditionSearchServerAddress();  // URLPZB.URL of the "#2826" edition

}  // namespace local_store
