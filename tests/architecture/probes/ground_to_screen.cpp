#include "sales/TfamAI.h"
