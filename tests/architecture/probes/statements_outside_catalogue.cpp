#include "catalogue/CatalogueSql.h"
