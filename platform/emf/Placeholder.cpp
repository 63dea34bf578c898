// Removed once this folder has sources of its own.
