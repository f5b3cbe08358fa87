#pragma once
// A settings file as the builds before wrote it: its attribute table compares paths without
// case. About a megabyte of attributes, so that rebuilding the table needs as much room.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "FolderMounts.h"

namespace testsupport {

// sqlite3 statements that make the file (its folder must exist).
inline constexpr char kOldConfigDbSql[] =
    "create table FileAttribute (PATH VARCHAR(1024) PRIMARY KEY COLLATE NOCASE, AUTHOR VARCHAR(1024), "
    "SUBJECT VARCHAR(1024), KEYWORD VARCHAR(1024), DESCRIPTION VARCHAR(2048));"
    "create index FILE_INFO_PATH on FileAttribute(PATH);"
    "with recursive n(i) as (select 1 union all select i+1 from n where i<3000) "
    "insert into FileAttribute select printf('/v/QX_%04d.mp4',i), 'A'||i, 'maths', 'k', printf('%.*c', 200, 'd') "
    "from n;"
    "create table ConfigInfo (SEC char(32), KEY char(32), VALUE VARCHAR(1024));"
    "insert into ConfigInfo values('TOTAL','SAVE_PATH','/v');"
    "insert into ConfigInfo values('TOTAL','NAME_FMT','OLD');"
    "create table ConfigHistory (ID integer PRIMARY KEY AutoIncrement, SEC char(32), KEY char(32), "
    "VALUE VARCHAR(1024), ADDTIME char(32));"
    "create table ConfigEffcient (ID integer PRIMARY KEY, Brightness int, Satuation int, Contrast int);"
    "insert into ConfigEffcient values(0,100,100,100),(1,120,140,140),(2,100,70,130),(3,100,20,120);";

// What the attribute rows hold, in one line: equal before and after means no row was lost.
inline constexpr char kOldConfigDbRowsSql[] =
    "select count(*), total(length(PATH||AUTHOR||SUBJECT||KEYWORD||DESCRIPTION)), min(PATH), max(AUTHOR) "
    "from FileAttribute;";

// The collation PATH's index compares with: "NOCASE" in the old table, "BINARY" once rebuilt.
inline constexpr char kPathCollationSql[] =
    "select coll from pragma_index_xinfo('FILE_INFO_PATH') where name='PATH';";

// The old file in `folder`, on a disk that cannot take its table's copy: the folder read-only,
// or a small disk full but for 64 KB. `sql` runs sqlite3 statements on the file.
class OldConfigDbWithoutRoom {
public:
    OldConfigDbWithoutRoom(const std::filesystem::path& folder, bool full,
                           const std::function<std::string(const char*)>& sql) {
        if (full) {
            disk_.emplace(folder, 4 << 20);
            if (!disk_->Mounted()) {
                why_ = disk_->Why();
                return;
            }
        }
        std::filesystem::create_directories(folder);
        sql(kOldConfigDbSql);
        rows_ = sql(kOldConfigDbRowsSql);
        if (full) {
            disk_->Fill(64 << 10);
        } else {
            readOnly_.emplace(folder);
            if (!readOnly_->Mounted()) {
                why_ = readOnly_->Why();
                return;
            }
        }
        ready_ = true;
    }
    bool Ready() const { return ready_; }
    std::string Why() const { return why_; }
    // What the attribute rows held when the file was made (kOldConfigDbRowsSql).
    const std::string& Rows() const { return rows_; }
    void GiveRoom() {
        if (disk_) disk_->Empty();
        if (readOnly_) readOnly_->MakeWritable();
    }

private:
    std::optional<SmallDisk> disk_;
    std::optional<ReadOnlyFolder> readOnly_;
    bool ready_ = false;
    std::string why_, rows_;
};

}  // namespace testsupport
