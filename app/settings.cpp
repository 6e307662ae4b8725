#include "app/settings.h"

namespace dv {

Settings Config;

}  // namespace dv
