#include "printing/PrintQueue.h"
