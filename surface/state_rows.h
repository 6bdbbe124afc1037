// The command rows and the value-reply query that read or write the surface
// state.
#pragma once

namespace surface {

// Once, at start-up, before any event is dispatched.
void RegisterStateRows();

}  // namespace surface
