// A planted file for scripts/check-words (never compiled): Korvale's own words, which must pass.
const char* kArchiveStep = "Phase 2/2: Archiving\u2026";
const char* kResetHint = "double-click to navigate, Ctrl+R or F5 to reset";
const char* kChevronUp = "\u2303";
// A shell's cmd=${1:?start or stop} names a command, not a key.
