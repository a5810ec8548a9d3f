// Intentionally empty: a library with no sources of its own yet.
