#include "weighing/ScaleWatch.h"
