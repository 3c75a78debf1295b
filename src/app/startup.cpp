#include "app/startup.hpp"

namespace corvana::app {

void _close_splash() {}

}  // namespace corvana::app
