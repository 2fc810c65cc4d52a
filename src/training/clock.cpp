/*
 * Hands out one shared system clock, created on first use.
 */
#include "training/clock.h"

namespace morvex::training {

const SystemClock& SystemClock::instance() {
  static const SystemClock clock;
  return clock;
}

}  // namespace morvex::training
