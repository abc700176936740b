/*
 * Builds the one shared Ostrel on the first call to Instance.
 */
#include "outside/Ostrel/modal_counter.h"

Ostrel* Ostrel::Instance() {
  static Ostrel instance;
  return &instance;
}
