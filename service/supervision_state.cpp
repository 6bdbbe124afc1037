/*
 * Defines the single supervision state object that the service's code shares.
 */
#include "service/supervision_state.h"

namespace service {

SupervisionState supervision;

}  // namespace service
