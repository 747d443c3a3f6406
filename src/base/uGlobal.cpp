#include "base/uGlobal.h"

namespace uGlobal {

bool fIsYes(const QString& value) {
    return value.compare(u"Y", Qt::CaseInsensitive) == 0;
}

void pClear() {
    for (QString* v : {&AppPath, &IniFile, &YBZ_PRINTER_NAME, &SHOW_PRO_COL, &TMC_QZ, &SALE_NAME, &SALE_PORT,
                       &KG_TO_G, &EDIT_PRICE_YN, &EDIT_NUM_YN, &AI_YN, &WEIGHT_FRESH_MS, &MIN_WEIGHT,
                       &MAX_WEIGHT, &ADMIN_PIN, &AUTO_START})
        v->clear();
}

} // namespace uGlobal
