#pragma once
// The launch sequence without a window: the page address on standard output,
// then serving until SIGINT or SIGTERM.

namespace quorvel {

// The process's exit status: 0 after SIGINT or SIGTERM, 1 after a refusal
// (its text on standard error, no address printed).
int runHeadless();

}  // namespace quorvel
