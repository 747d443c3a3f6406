-- Catalogue of a new installation. Codes are text (leading zeros matter); the price is numeric.
CREATE TABLE IF NOT EXISTS pro_cls_info (
    cls_id    TEXT NOT NULL,
    cls_name  TEXT,
    p_cls_id  TEXT,
    asc_desc  TEXT,
    chg_time  TEXT
);
CREATE INDEX IF NOT EXISTS ix_pro_cls_info_cls_id ON pro_cls_info (cls_id);
CREATE INDEX IF NOT EXISTS ix_pro_cls_info_p_cls_id ON pro_cls_info (p_cls_id);
CREATE INDEX IF NOT EXISTS ix_pro_cls_info_cls_name ON pro_cls_info (cls_name);

CREATE TABLE IF NOT EXISTS pro_info (
    pro_id     TEXT NOT NULL,
    pro_name   TEXT,
    pym        TEXT,
    cls_id     TEXT,
    sale_price NUMERIC,
    pro_unit   TEXT,
    asc_desc   TEXT,
    chg_time   TEXT
);
CREATE INDEX IF NOT EXISTS ix_pro_info_pro_id ON pro_info (pro_id);
CREATE INDEX IF NOT EXISTS ix_pro_info_cls_id ON pro_info (cls_id);
