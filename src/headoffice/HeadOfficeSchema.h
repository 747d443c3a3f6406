#pragma once

#include <QSqlDatabase>
#include <QString>

// The head office's tables, made by the first station that finds them missing or by lumora-hq's
// init (an owner's user then, and the stations' users get only what they need; see README):
//
// - hq_stations: one row per station id, with the secret its station proved at first contact,
//   its shop and the last contact. A second station that picks a taken id is refused.
// - hq_sale_rows: every journal row of every station, once, keyed by (station id, the row's id in
//   its journal, its time), partitioned by month; a month's partition is made when its first row
//   arrives (hq_ensure_month).
// - hq_day_station, hq_day_product: the day's figures per station and per product, kept by a
//   trigger as rows arrive, so that a day or a year of the chain is read from a few thousand rows.
// - hq_receive(station, claim, shop, rows): what a station calls with a batch of rows (JSON).
// - hq_sales: a view of every row with its shop and whether its sale was made void, for the
//   chain's other tools to read.
//
// Every statement is idempotent: running it on a head office that has everything changes nothing.
QString headOfficeSchemaSql();

// Makes the schema when hq_receive is missing; empty or why not (Chinese).
QString ensureHeadOfficeSchema(QSqlDatabase db);
// Runs the whole schema again (lumora-hq init); empty or why not.
QString createHeadOfficeSchema(QSqlDatabase db);
