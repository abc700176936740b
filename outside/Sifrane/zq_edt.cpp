#include "outside/Sifrane/zq_edt.h"
