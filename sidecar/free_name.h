// Names of folders in a house (houseName, freeName) belong to the houses; this header stays for the
// sidecar's callers.
#pragma once

#include "house/house.h"
