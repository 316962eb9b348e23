// Plumbing of the effects bundle: the slot behind the credential store.
// Only src/effects/ (and keychain.cpp) include this.
#pragma once

#include <memory>

#include "keychain/keychain.h"

namespace keychain::slots {

// Puts in `store` (null restores the system store); returns the one replaced.
std::shared_ptr<KeyStore> ExchangeKeyStore(std::shared_ptr<KeyStore> store);

}  // namespace keychain::slots
