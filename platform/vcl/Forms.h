// Forms, the application object and the screen.
#pragma once

#include "Application.h"
#include "Form.h"
#include "Screen.h"
