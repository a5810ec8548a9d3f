// Random (version 4) UUIDs for ids made in bulk: a listing of 100,000 items makes 100,000 of them.
// QUuid::createUuid asks the system generator for every id, which costs more than stat'ing the
// file; these come from a per-thread generator seeded once by the system's. Unique, not secret:
// never use them for tokens or names an attacker must not guess.
#pragma once

#include <QUuid>

namespace korvale {

QUuid makeRandomUuid();

}  // namespace korvale
