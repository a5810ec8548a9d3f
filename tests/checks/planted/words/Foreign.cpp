// A planted file for scripts/check-words (never compiled): the reset key named the way another
// desktop names it.
const char* kResetHint = "double-click to navigate, \u2318R to reset";
