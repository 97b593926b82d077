// Controls that only draw.
#pragma once

#include "Bevel.h"
