/*
 * Holds the head office's PostgreSQL schema as one script and installs it. headOfficeSchemaSql
 * returns the whole script. createHeadOfficeSchema runs it inside one transaction behind an
 * advisory lock. ensureHeadOfficeSchema first asks whether hq_receive and hq_sales exist, and
 * calls createHeadOfficeSchema only when either is missing. Within the script, hq_receive is what
 * stations call. It checks the station's claim, makes the month partitions a batch needs and
 * inserts the rows. The statement trigger hq_roll_up then folds the inserted rows into the day
 * tables.
 */
#include "headoffice/HeadOfficeSchema.h"

#include "headoffice/HeadOfficeLink.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

// hq_receive adds the station on first contact, then locks its hq_stations row for update, so two
// calls for one station id run one after the other. A claim that differs from the stored one
// raises the 'is held by another station' error that the sender matches on. Before inserting, it
// makes the partition for every month the batch touches, since a partitioned table rejects rows
// that have no partition. It returns how many rows were new, so resending 50 known rows returns 0.
// It runs as its definer, and public execute is revoked, so callers need an explicit grant.
QString headOfficeSchemaSql() {
    // hq_ensure_month checks for the partition both before and after taking a transaction-scoped
    // advisory lock. The first check skips the lock once the month exists; the second stops two
    // sessions that both saw it missing from creating it twice. The trigger fires once per insert
    // statement and reads only the rows in the transition table arrived, so rows skipped by on
    // conflict do nothing are not counted again. A void counts under voids on its own day. Only
    // the first void of a printed sale (no earlier journal_id with the same ref_id) also subtracts
    // that sale from its own day's and product's figures.
    return uR"sql(
create table if not exists hq_stations (
    station_id text primary key,
    claim text not null,
    shop text not null,
    db_user text not null default session_user,
    first_contact timestamptz not null default now(),
    last_contact timestamptz not null default now());

create table if not exists hq_sale_rows (
    station_id text not null,
    journal_id bigint not null,
    printed_at timestamp(3) not null,
    pro_id text not null default '',
    pro_name text not null default '',
    cls_id text not null default '',
    unit text, weight text, unit_price text, amount text,
    kg numeric(14, 3) not null default 0,
    money numeric(14, 2) not null default 0,
    barcode text, source text, rank integer,
    kind text not null, ref_id bigint, status text not null, reason text,
    received_at timestamptz not null default now(),
    primary key (station_id, journal_id, printed_at)
) partition by range (printed_at);
create index if not exists hq_sale_rows_ref on hq_sale_rows (station_id, ref_id) where ref_id is not null;

create table if not exists hq_day_station (
    day date not null, station_id text not null,
    rows bigint not null default 0, sales bigint not null default 0,
    amount numeric not null default 0, kg numeric not null default 0,
    first bigint not null default 0, top_four bigint not null default 0, not_proposed bigint not null default 0,
    voids bigint not null default 0, voided_amount numeric not null default 0,
    reprints bigint not null default 0, refused bigint not null default 0, failed bigint not null default 0,
    primary key (day, station_id));
create table if not exists hq_day_product (
    day date not null, pro_id text not null, cls_id text not null, pro_name text not null,
    sales bigint not null default 0, kg numeric not null default 0, amount numeric not null default 0,
    primary key (day, pro_id, cls_id, pro_name));

-- The month's partition of the sale rows, made when the first row of that month arrives.
create or replace function hq_ensure_month(d date) returns void language plpgsql as $$
declare
    first date := date_trunc('month', d)::date;
    name text := 'hq_sale_rows_' || to_char(d, 'YYYYMM');
begin
    if to_regclass(name) is not null then
        return;
    end if;
    perform pg_advisory_xact_lock(hashtext('hq_sale_rows partitions'));
    if to_regclass(name) is null then
        execute format('create table %I partition of hq_sale_rows for values from (%L) to (%L)',
                       name, first, (first + interval '1 month')::date);
    end if;
end $$;

-- What arrived rows add to the day summaries, and what a void takes away from its sale's.
create or replace function hq_roll_up() returns trigger language plpgsql as $$
begin
    insert into hq_day_station as d (day, station_id, rows, sales, amount, kg, first, top_four,
                                     not_proposed, voids, voided_amount, reprints, refused, failed)
    select printed_at::date, station_id, count(*),
           count(*) filter (where kind = 'sale' and status = 'printed'),
           coalesce(sum(money) filter (where kind = 'sale' and status = 'printed'), 0),
           coalesce(sum(kg) filter (where kind = 'sale' and status = 'printed'), 0),
           count(*) filter (where kind = 'sale' and status = 'printed' and rank = 1),
           count(*) filter (where kind = 'sale' and status = 'printed' and rank between 1 and 4),
           count(*) filter (where kind = 'sale' and status = 'printed' and rank is null),
           count(*) filter (where kind = 'void'),
           coalesce(sum(money) filter (where kind = 'void'), 0),
           count(*) filter (where kind = 'reprint' and status = 'printed'),
           count(*) filter (where kind = 'sale' and status = 'refused'),
           count(*) filter (where status = 'failed')
      from arrived group by 1, 2 order by 1, 2
    on conflict (day, station_id) do update set
        rows = d.rows + excluded.rows, sales = d.sales + excluded.sales,
        amount = d.amount + excluded.amount, kg = d.kg + excluded.kg,
        first = d.first + excluded.first, top_four = d.top_four + excluded.top_four,
        not_proposed = d.not_proposed + excluded.not_proposed, voids = d.voids + excluded.voids,
        voided_amount = d.voided_amount + excluded.voided_amount,
        reprints = d.reprints + excluded.reprints, refused = d.refused + excluded.refused,
        failed = d.failed + excluded.failed;
    insert into hq_day_product as p (day, pro_id, cls_id, pro_name, sales, kg, amount)
    select printed_at::date, pro_id, cls_id, pro_name, count(*), sum(kg), sum(money)
      from arrived where kind = 'sale' and status = 'printed'
     group by 1, 2, 3, 4 order by 1, 2, 3, 4
    on conflict (day, pro_id, cls_id, pro_name) do update set
        sales = p.sales + excluded.sales, kg = p.kg + excluded.kg, amount = p.amount + excluded.amount;
    -- The first void of a counted sale takes that sale out of its own day.
    with voided as (
        select s.printed_at::date as day, s.station_id, s.pro_id, s.cls_id, s.pro_name, s.kg, s.money, s.rank
          from arrived v
         cross join lateral (
               select * from hq_sale_rows s
                where s.station_id = v.station_id and s.journal_id = v.ref_id and s.kind = 'sale'
                  and s.status = 'printed'
                limit 1) s
         where v.kind = 'void'
           and (select count(*) from (select 1 from hq_sale_rows o
                 where o.station_id = v.station_id and o.ref_id = v.ref_id and o.kind = 'void'
                   and o.journal_id < v.journal_id limit 1) earlier) = 0),
    per_station as (
        update hq_day_station d set sales = d.sales - x.n, amount = d.amount - x.money, kg = d.kg - x.kg,
               first = d.first - x.first, top_four = d.top_four - x.top_four,
               not_proposed = d.not_proposed - x.not_proposed
          from (select day, station_id, count(*) n, sum(money) money, sum(kg) kg,
                       count(*) filter (where rank = 1) first,
                       count(*) filter (where rank between 1 and 4) top_four,
                       count(*) filter (where rank is null) not_proposed
                  from voided group by 1, 2) x
         where d.day = x.day and d.station_id = x.station_id)
    update hq_day_product p set sales = p.sales - x.n, kg = p.kg - x.kg, amount = p.amount - x.money
      from (select day, pro_id, cls_id, pro_name, count(*) n, sum(kg) kg, sum(money) money
              from voided group by 1, 2, 3, 4) x
     where p.day = x.day and p.pro_id = x.pro_id and p.cls_id = x.cls_id and p.pro_name = x.pro_name;
    return null;
end $$;

create or replace trigger hq_sale_rows_roll_up after insert on hq_sale_rows referencing new table as arrived
    for each statement execute function hq_roll_up();

-- What a station sends: its rows as a JSON array, taken once each. Refused when another station
-- holds the name. The number of rows that were new.
create or replace function hq_receive(station text, station_claim text, shop_name text, batch jsonb)
returns integer language plpgsql security definer set search_path = public, pg_temp as $$
declare
    holder text;
    m date;
    n integer;
begin
    insert into hq_stations (station_id, claim, shop) values (station, station_claim, shop_name)
        on conflict (station_id) do nothing;
    select claim into holder from hq_stations where station_id = station for update;
    if holder <> station_claim then
        raise exception 'station id % is held by another station', station using errcode = 'P0001', hint = 'hq-station-clash';
    end if;
    update hq_stations set last_contact = now(), db_user = session_user where station_id = station;
    for m in select distinct date_trunc('month', (r->>'t')::timestamp)::date from jsonb_array_elements(batch) r loop
        perform hq_ensure_month(m);
    end loop;
    insert into hq_sale_rows (station_id, journal_id, printed_at, pro_id, pro_name, cls_id, unit, weight,
                              unit_price, amount, kg, money, barcode, source, rank, kind, ref_id, status, reason)
    select station, (r->>'id')::bigint, (r->>'t')::timestamp, coalesce(r->>'pro', ''), coalesce(r->>'name', ''),
           coalesce(r->>'cls', ''), r->>'unit', r->>'w', r->>'up', r->>'amt', coalesce((r->>'kg')::numeric, 0),
           coalesce((r->>'money')::numeric, 0), r->>'bc', r->>'src', (r->>'rank')::integer, r->>'kind',
           (r->>'ref')::bigint, r->>'status', r->>'reason'
      from jsonb_array_elements(batch) r
     order by (r->>'id')::bigint
    on conflict do nothing;
    get diagnostics n = row_count;
    return n;
end $$;

-- Only the users the head office's owner names may hand in rows (README: a user per station).
revoke all on function hq_receive(text, text, text, jsonb) from public;

-- Every row with its shop and whether its sale was made void: for the chain's other tools, to read.
create or replace view hq_sales as
select r.station_id, st.shop, r.journal_id, r.printed_at, r.printed_at::date as day, r.pro_id, r.pro_name,
       r.cls_id, r.unit, r.weight, r.unit_price, r.amount, r.kg, r.money, r.barcode, r.source, r.rank, r.kind,
       r.ref_id, r.status, r.reason,
       exists (select 1 from hq_sale_rows v where v.station_id = r.station_id and v.ref_id = r.journal_id
               and v.kind = 'void') as voided
  from hq_sale_rows r join hq_stations st using (station_id);
)sql"_s;
}

// Returns an empty string on success, or the error text when any step fails.
QString createHeadOfficeSchema(QSqlDatabase db) {
    QSqlQuery q(db);
    // One transaction: a head office gets all of the schema or none of it. Two stations making it
    // at once wait for each other on the lock.
    if (!db.transaction())
        return headOfficeErrorText(db.lastError());
    // client_min_messages is set for this transaction only, to keep back the notices that "if not
    // exists" statements raise. The script then runs as one exec while the lock is held, and the
    // lock is released with the transaction.
    const bool ok = q.exec(u"set local client_min_messages = warning"_s) &&
                    q.exec(u"select pg_advisory_xact_lock(hashtext('hq schema'))"_s) &&
                    q.exec(headOfficeSchemaSql());
    if (!ok) {
        // The text comes from the failed query; the rollback leaves nothing of the script behind.
        const QString why = headOfficeErrorText(q.lastError());
        db.rollback();
        return why;
    }
    // A failed commit is reported too, and in that case nothing was made.
    if (!db.commit())
        return headOfficeErrorText(db.lastError());
    return {};
}

QString ensureHeadOfficeSchema(QSqlDatabase db) {
    QSqlQuery q(db);
    // True only when both hq_receive and the hq_sales view exist; a failed query, or a missing
    // result row, returns the error text.
    if (!q.exec(u"select to_regproc('hq_receive') is not null and to_regclass('hq_sales') is not null"_s) ||
        !q.next())
        return headOfficeErrorText(q.lastError());
    // When either object is missing, the whole script runs, not just the missing part.
    if (q.value(0).toBool())
        return {};
    return createHeadOfficeSchema(db);
}
