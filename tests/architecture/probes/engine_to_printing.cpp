#include "printing/LabelOutput.h"
