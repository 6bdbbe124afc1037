/*
 * Defines the one supervision object behind the header's extern declaration.
 */
#include "system_state/supervision_state.h"

namespace system_state {

SupervisionState supervision;

}  // namespace system_state
