#include "sale/SaleService.h"
