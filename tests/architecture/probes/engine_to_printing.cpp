#include "printing/LabelPrinting.h"
