// The standard controls: label, push button, list box.
#pragma once

#include "Button.h"
#include "Label.h"
#include "ListBox.h"
