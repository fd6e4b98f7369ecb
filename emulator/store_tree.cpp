// The folder tree and the backup clients of the store.

#include "emulator/store.h"
#include "emulator/wire_format.h"

#include <SQLiteCpp/Statement.h>

namespace quillborn::emulator {

namespace {

// Statements around it are built with append(): g++ 12 reports a false
// -Warray-bounds on `std::string(...) + text + "..."`.
constexpr const char* kItemColumns =
    "id, sub, parent_id, name, is_folder, size, created, modified, accessed, attributes, blob, etag";

// Columns are read by position, so the SELECT behind the statement must list them exactly as
// kItemColumns does. Every string is taken out as its own std::string, so the row outlives the
// statement.
ItemRow readItem(CachedStatement& q) {
    ItemRow i;
    i.id = q.getColumn(0).getString();
    i.sub = q.getColumn(1).getString();
    i.parentId = q.getColumn(2).getString();
    i.name = q.getColumn(3).getString();
    i.isFolder = q.getColumn(4).getInt() != 0;
    i.size = q.getColumn(5).getInt64();
    i.created = q.getColumn(6).getInt64();
    i.modified = q.getColumn(7).getInt64();
    i.accessed = q.getColumn(8).getInt64();
    i.attributes = q.getColumn(9).getInt64();
    i.blob = q.getColumn(10).getString();
    i.etag = q.getColumn(11).getString();
    return i;
}

// Looks up by id alone and takes no lock. Callers hold mutex_ and compare the row's sub with the
// account themselves where ownership matters.
std::optional<ItemRow> findItem(StatementCache& db, const std::string& id) {
    CachedStatement q = db(std::string("SELECT ").append(kItemColumns).append(" FROM items WHERE id = ?"));
    q.bind(1, id);
    if (!q.executeStep())
        return std::nullopt;
    return readItem(q);
}

// The twelve placeholders follow kItemColumns. Binding counts from 1 while readItem counts from 0,
// so attributes is parameter 10 here and column 9 there. A new column has to be added to the list,
// to both functions and to the placeholders together.
void insertItem(StatementCache& db, const ItemRow& i) {
    CachedStatement q = db(std::string("INSERT INTO items (")
                               .append(kItemColumns)
                               .append(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.bind(1, i.id);
    q.bind(2, i.sub);
    q.bind(3, i.parentId);
    q.bind(4, i.name);
    q.bind(5, i.isFolder ? 1 : 0);
    q.bind(6, i.size);
    q.bind(7, i.created);
    q.bind(8, i.modified);
    q.bind(9, i.accessed);
    q.bind(10, i.attributes);
    q.bind(11, i.blob);
    q.bind(12, i.etag);
    q.exec();
}

// Drops a content kept in the database; false for a content file.
bool dropDatabaseContent(StatementCache& db, const std::string& blob) {
    if (!Store::isDatabaseContent(blob))
        return false;
    // Such a name is "@" and a row id, as commitFileLocked builds it: "@42" loses its first
    // character and 42 selects the row in contents.
    if (const auto id = wire::parseInt64(std::string_view(blob).substr(1))) {
        CachedStatement q = db("DELETE FROM contents WHERE id = ?");
        q.bind(1, *id);
        q.exec();
    }
    // True even if the number did not parse: the name still does not stand for a file on disk, so
    // callers must not hand it out as one.
    return true;
}

// The change is relative and computed in SQL: a positive delta charges the account, a negative one
// gives space back. An unknown account changes no row and raises no error.
void addUsed(StatementCache& db, const std::string& sub, std::int64_t delta) {
    CachedStatement q = db("UPDATE accounts SET used = used + ? WHERE sub = ?");
    q.bind(1, delta);
    q.bind(2, sub);
    q.exec();
}

// An unknown account has 0 left. The result is negative when used exceeds quota: with quota 100
// and used 120 it is -20, so replacing a 50 byte file by one of 20 still passes (-30 is not above
// -20), but by one of 40 does not (-10 is).
std::int64_t available(StatementCache& db, const std::string& sub) {
    CachedStatement q = db("SELECT quota - used FROM accounts WHERE sub = ?");
    q.bind(1, sub);
    return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

}  // namespace

std::vector<ClientRow> Store::clients(const std::string& sub) {
    std::lock_guard lock(mutex_);
    // createClient does not set seq, so the order rests on the value the table itself gives each
    // row.
    CachedStatement q = sql_("SELECT id, name, folder_id FROM clients WHERE sub = ? ORDER BY seq");
    q.bind(1, sub);
    std::vector<ClientRow> out;
    while (q.executeStep())
        out.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString()});
    return out;
}

std::optional<ClientRow> Store::client(const std::string& sub, const std::string& id) {
    std::lock_guard lock(mutex_);
    CachedStatement q = sql_("SELECT id, name, folder_id FROM clients WHERE sub = ? AND id = ?");
    q.bind(1, sub);
    q.bind(2, id);
    if (!q.executeStep())
        return std::nullopt;
    return ClientRow{q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString()};
}

// Makes the client row and its root folder in one transaction, so that neither is committed
// without the other. The folder's id is stored in folder_id, which deleteClient follows to find
// the tree.
ClientRow Store::createClient(const std::string& sub, const std::string& id, const std::string& name) {
    std::lock_guard lock(mutex_);
    // The id must be 1 to 256 bytes long. The name must also pass as an item name, because the
    // root folder takes it.
    if (id.empty() || id.size() > 256 || !isValidItemName(name))
        throw StoreFailure(400, "invalid client id or name");
    CachedTransaction tx(sql_);
    // Either match is enough to refuse, but only within the account: another account may use the
    // same id and name.
    CachedStatement taken = sql_("SELECT 1 FROM clients WHERE sub = ? AND (id = ? OR name = ?)");
    taken.bind(1, sub);
    taken.bind(2, id);
    taken.bind(3, name);
    if (taken.executeStep())
        throw StoreFailure(400, "a backup client with this id or name already exists");
    ItemRow folder;
    folder.id = wire::newUuid();
    folder.sub = sub;
    // The nil parent is what marks a root folder. moveItem and deleteItem refuse items that have
    // it, and moveItem's walk up the tree stops there.
    folder.parentId = wire::kNilUuid;
    folder.name = name;
    folder.isFolder = true;
    // One clock reading serves all three times, so they are equal in a new folder.
    folder.created = folder.modified = folder.accessed = wire::nowMs();
    insertItem(sql_, folder);
    CachedStatement add = sql_("INSERT INTO clients (sub, id, name, folder_id) VALUES (?, ?, ?, ?)");
    add.bind(1, sub);
    add.bind(2, id);
    add.bind(3, name);
    add.bind(4, folder.id);
    add.exec();
    tx.commit();
    return {id, name, folder.id};
}

// Removes the client's rows, its whole tree and any contents kept in the database. Content files
// stay on disk: their names are returned, and the caller can remove them once the rows are
// committed as gone.
std::vector<std::string> Store::deleteClient(const std::string& sub, const std::string& id) {
    std::lock_guard lock(mutex_);
    CachedTransaction tx(sql_);
    CachedStatement q = sql_("SELECT folder_id FROM clients WHERE sub = ? AND id = ?");
    q.bind(1, sub);
    q.bind(2, id);
    if (!q.executeStep())
        throw StoreFailure(404, "unknown backup client");
    const std::string folderId = q.getColumn(0).getString();
    std::vector<std::string> blobs;
    // If the folder row is already missing, the client row is still deleted and the returned list
    // is empty.
    if (auto folder = findItem(sql_, folderId))
        blobs = deleteTreeLocked(sub, *folder);
    CachedStatement del = sql_("DELETE FROM clients WHERE sub = ? AND id = ?");
    del.bind(1, sub);
    del.bind(2, id);
    del.exec();
    tx.commit();
    return blobs;
}

// The id is not matched against an account; the sub in the returned row tells whose item it is.
std::optional<ItemRow> Store::item(const std::string& id) {
    std::lock_guard lock(mutex_);
    return findItem(sql_, id);
}

std::vector<ItemRow> Store::tree(const std::string& folderId) {
    std::lock_guard lock(mutex_);
    return treeLocked(folderId);
}

// Expects mutex_ to be held, which lets deleteTreeLocked use it under its caller's lock. An
// unknown id gives an empty list and a file gives just itself. Otherwise the folder comes first
// and every item follows its parent.
std::vector<ItemRow> Store::treeLocked(const std::string& folderId) {
    std::vector<ItemRow> out;
    auto root = findItem(sql_, folderId);
    if (!root)
        return out;
    out.push_back(*root);
    if (!root->isFolder)
        return out;
    // Breadth first through the folders, one indexed query per folder.
    CachedStatement children =
        sql_(std::string("SELECT ").append(kItemColumns).append(" FROM items WHERE parent_id = ?"));
    // The result doubles as the queue. If A holds folder B and file c, and B holds d, the list
    // grows from A to A, B, c and then A, B, c, d. The loop goes by index because push_back may
    // move the elements and would invalidate iterators.
    for (std::size_t next = 0; next < out.size(); ++next) {
        if (!out[next].isFolder)
            continue;
        children.bind(1, out[next].id);
        while (children.executeStep())
            out.push_back(readItem(children));
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // next folder's id could not be bound without this.
        children.reset();
    }
    return out;
}

// Walks the tree like treeLocked but hands each row to visit instead of collecting them. It
// returns false, with nothing visited, for an unknown id, another account's folder or a file.
// mutex_ is held throughout, so a slow visit keeps other store calls waiting.
bool Store::visitTree(const std::string& sub, const std::string& folderId,
                      const std::function<void(const ItemView&)>& visit) {
    std::lock_guard lock(mutex_);
    auto root = findItem(sql_, folderId);
    if (!root || root->sub != sub || !root->isFolder)
        return false;
    // The folder itself is visited before anything below it, with size 0.
    visit({root->id, root->parentId, root->name, true, 0, root->created, root->modified, root->accessed,
           root->attributes});
    CachedStatement children = sql_(
        "SELECT id, parent_id, name, is_folder, size, created, modified, accessed, "
        "attributes FROM items WHERE parent_id = ?");
    // The view points into SQLite's memory for the current row, which is valid only until the
    // statement steps or is reset. That is why visit is called before the next step. A null
    // pointer becomes an empty view.
    auto text = [&](int column) {
        const char* data = static_cast<const char*>(children.getColumn(column).getBlob());
        return std::string_view(data ? data : "", static_cast<std::size_t>(children.getColumn(column).getBytes()));
    };
    // Only folder ids are queued, as copies, so memory grows with the number of folders and not
    // with the number of files.
    std::vector<std::string> folders{root->id};
    for (std::size_t next = 0; next < folders.size(); ++next) {
        children.bind(1, folders[next]);
        while (children.executeStep()) {
            ItemView v;
            v.id = text(0);
            v.parentId = text(1);
            v.name = text(2);
            v.isFolder = children.getColumn(3).getInt() != 0;
            v.size = children.getColumn(4).getInt64();
            v.created = children.getColumn(5).getInt64();
            v.modified = children.getColumn(6).getInt64();
            v.accessed = children.getColumn(7).getInt64();
            v.attributes = children.getColumn(8).getInt64();
            if (v.isFolder)
                folders.emplace_back(v.id);
            visit(v);
        }
        children.reset();
    }
    return true;
}

// Callers hold mutex_. A folder of another account gets the same 404 as one that does not exist;
// only the account's own item that is a file gets 400.
void Store::requireFolder(const std::string& sub, const std::string& folderId) {
    // Only the two columns it checks: every stored file asks this.
    CachedStatement q = sql_("SELECT sub = ?, is_folder FROM items WHERE id = ?");
    q.bind(1, sub);
    q.bind(2, folderId);
    if (!q.executeStep() || q.getColumn(0).getInt() == 0)
        throw StoreFailure(404, "unknown parent folder");
    if (q.getColumn(1).getInt() == 0)
        throw StoreFailure(400, "parent is not a folder");
}

// Each output pointer may be null and is then skipped. When the name is free nothing is written,
// so callers must give their variables starting values. The parent is not checked here; callers
// run requireFolder first.
bool Store::nameTaken(const std::string& parentId, const std::string& name, std::string* existingId,
                      bool* existingIsFolder, std::int64_t* existingSize, std::string* existingBlob) {
    CachedStatement q = sql_("SELECT id, is_folder, size, blob FROM items WHERE parent_id = ? AND name = ?");
    q.bind(1, parentId);
    q.bind(2, name);
    if (!q.executeStep())
        return false;
    if (existingId)
        *existingId = q.getColumn(0).getString();
    if (existingIsFolder)
        *existingIsFolder = q.getColumn(1).getInt() != 0;
    if (existingSize)
        *existingSize = q.getColumn(2).getInt64();
    if (existingBlob)
        *existingBlob = q.getColumn(3).getString();
    return true;
}

// The times and attributes are stored as given, unlike createClient, which takes the clock. The
// checks run under the same lock as the insert, so no other store call can take the name in
// between.
ItemRow Store::createFolder(const std::string& sub, const std::string& parentId, const std::string& name,
                            std::int64_t created, std::int64_t modified, std::int64_t accessed,
                            std::int64_t attributes) {
    std::lock_guard lock(mutex_);
    if (!isValidItemName(name))
        throw StoreFailure(400, "invalid folder name");
    requireFolder(sub, parentId);
    if (nameTaken(parentId, name, nullptr, nullptr, nullptr, nullptr))
        throw StoreFailure(409, "an item with this name already exists in the folder");
    ItemRow folder;
    folder.id = wire::newUuid();
    folder.sub = sub;
    folder.parentId = parentId;
    folder.name = name;
    folder.isFolder = true;
    folder.created = created;
    folder.modified = modified;
    folder.accessed = accessed;
    folder.attributes = attributes;
    insertItem(sql_, folder);
    return folder;
}

// Moves, renames or does both in one UPDATE. Items below a folder refer to it by id, so their rows
// need no change, and the account's used space stays as it was.
ItemRow Store::moveItem(const std::string& sub, const std::string& id, const std::string& parentId,
                        const std::string& name) {
    std::lock_guard lock(mutex_);
    auto item = findItem(sql_, id);
    if (!item || item->sub != sub)
        throw StoreFailure(404, "unknown item");
    // The client row points at this folder as the top of its tree, so it has to keep its nil
    // parent.
    if (item->parentId == wire::kNilUuid)
        throw StoreFailure(403, "a backup client's root folder cannot be moved");
    if (!isValidItemName(name))
        throw StoreFailure(400, "invalid name");
    requireFolder(sub, parentId);
    // A folder may not move into itself or below itself.
    for (std::string cursor = parentId; item->isFolder && cursor != wire::kNilUuid;) {
        // The cursor climbs from the new parent to the root. Moving A into C, where C lies in B
        // and B in A, visits C, B and then A, which matches. Without this the branch would form a
        // ring cut off from its root, and treeLocked would never finish on it. For a file the loop
        // does not run.
        if (cursor == id)
            throw StoreFailure(400, "a folder cannot move into itself");
        auto up = findItem(sql_, cursor);
        if (!up)
            break;
        cursor = up->parentId;
    }
    std::string existing;
    // The match may be the item itself, when it keeps its folder and name; that is no conflict.
    if (nameTaken(parentId, name, &existing, nullptr, nullptr, nullptr) && existing != id)
        throw StoreFailure(409, "an item with this name already exists in the folder");
    CachedStatement q = sql_("UPDATE items SET parent_id = ?, name = ? WHERE id = ?");
    q.bind(1, parentId);
    q.bind(2, name);
    q.bind(3, id);
    q.exec();
    // The row read earlier is brought in line with the UPDATE, which saves a second query.
    item->parentId = parentId;
    item->name = name;
    return *item;
}

std::vector<std::string> Store::deleteItem(const std::string& sub, const std::string& id) {
    std::lock_guard lock(mutex_);
    auto item = findItem(sql_, id);
    if (!item || item->sub != sub)
        throw StoreFailure(404, "unknown item");
    // Deleting only the folder would leave the client row with a folder_id that leads nowhere;
    // deleteClient removes both.
    if (item->parentId == wire::kNilUuid)
        throw StoreFailure(403, "a backup client's root folder is removed with its client");
    CachedTransaction tx(sql_);
    auto blobs = deleteTreeLocked(sub, *item);
    tx.commit();
    return blobs;
}

// Needs mutex_ held and a transaction opened by the caller, since it spans many deletes and the
// account's total. It returns the names of content files to remove from disk; contents in the
// database are deleted here and not named.
std::vector<std::string> Store::deleteTreeLocked(const std::string& sub, const ItemRow& root) {
    std::vector<std::string> blobs;
    std::int64_t freed = 0;
    CachedStatement del = sql_("DELETE FROM items WHERE id = ?");
    // The whole list is read before the first delete, so removing a parent ahead of its children
    // does not hide them from the walk.
    for (const ItemRow& i : treeLocked(root.id)) {
        if (!i.isFolder) {
            freed += i.size;
            if (!dropDatabaseContent(sql_, i.blob))
                blobs.push_back(i.blob);
        }
        del.bind(1, i.id);
        del.exec();
        del.reset();
    }
    // The space is given back in one step: files of 10 and 5 bytes change used by -15. Folders add
    // nothing.
    addUsed(sql_, sub, -freed);
    return blobs;
}

// Tells early whether a file would be accepted, without writing or reserving anything. The name or
// the space may be gone by the time the content is ready, so commitFileLocked repeats these tests.
void Store::checkFileTarget(const std::string& sub, const std::string& parentId, const std::string& name,
                            std::int64_t size, int conflictHandling) {
    std::lock_guard lock(mutex_);
    if (!isValidItemName(name))
        throw StoreFailure(400, "invalid file name");
    if (size < 0)
        throw StoreFailure(400, "negative file size");
    requireFolder(sub, parentId);
    bool isFolder = false;
    std::int64_t oldSize = 0;
    if (nameTaken(parentId, name, nullptr, &isFolder, &oldSize, nullptr)) {
        // Only the value 1 allows an existing file to be replaced. A folder is not replaced
        // whatever the value.
        if (isFolder || conflictHandling != 1)
            throw StoreFailure(409, "an item with this name already exists in the folder");
    } else {
        oldSize = 0;
    }
    // Only the growth has to fit: replacing 30 bytes by 50 needs 20, while a new file of 50 needs
    // all 50.
    if (size - oldSize > available(sql_, sub))
        throw StoreFailure(507, "not enough storage space");
}

// Stores a file already on disk, in a transaction of its own. The source is moved into place, not
// copied, so it is gone from its old path on success.
ItemRow Store::commitFile(const std::string& sub, const std::string& parentId, const std::string& name,
                          std::int64_t size, std::int64_t modified, int conflictHandling,
                          const std::filesystem::path& source, std::string& replacedBlob) {
    std::lock_guard lock(mutex_);
    CachedTransaction tx(sql_);
    ItemRow file =
        commitFileLocked(sub, parentId, name, size, modified, conflictHandling, ContentFile{source, {}}, replacedBlob);
    tx.commit();
    return file;
}

// Shared by commitFile and completeUpload, which hold mutex_ and own the transaction. All refusals
// come before the first write, so a StoreFailure leaves the rows and the source file untouched. On
// return replacedBlob names the content file that the item no longer uses, or is empty.
ItemRow Store::commitFileLocked(const std::string& sub, const std::string& parentId, const std::string& name,
                                std::int64_t size, std::int64_t modified, int conflictHandling,
                                const ContentFile& content, std::string& replacedBlob) {
    if (!isValidItemName(name))
        throw StoreFailure(400, "invalid file name");
    requireFolder(sub, parentId);
    std::string existingId, existingBlob;
    bool isFolder = false;
    std::int64_t oldSize = 0;
    const bool exists = nameTaken(parentId, name, &existingId, &isFolder, &oldSize, &existingBlob);
    if (exists && (isFolder || conflictHandling != 1))
        throw StoreFailure(409, "an item with this name already exists in the folder");
    if (!exists)
        oldSize = 0;
    if (size - oldSize > available(sql_, sub))
        throw StoreFailure(507, "not enough storage space");

    ItemRow file;
    // A replaced file keeps its id, so whoever holds that id now reaches the new content; the
    // fresh etag shows the change.
    file.id = exists ? existingId : wire::newUuid();
    file.sub = sub;
    file.parentId = parentId;
    file.name = name;
    file.size = size;
    file.created = file.accessed = wire::nowMs();
    file.modified = modified;
    file.etag = wire::uniqueHex(12);
    if (content.bytes) {
        CachedStatement q = sql_("INSERT INTO contents (data) VALUES (?)");
        q.bind(1, content.bytes->data(), static_cast<int>(content.bytes->size()));
        q.exec();
        // The row id must be read right after this insert, because a later insert on the
        // connection can change it. Row 42 gives "@42", the form dropDatabaseContent takes apart.
        file.blob = "@" + std::to_string(db_.getLastInsertRowid());
    } else if (content.blob.empty()) {
        file.blob = wire::uniqueHex(16);
        // On POSIX systems a rename works only within one file system, so the source must lie on
        // the same one as the content files; otherwise it throws.
        std::filesystem::rename(content.moveFrom, blobPath(file.blob));
    } else {
        // The content already has its name, so nothing is moved or written for it here.
        file.blob = content.blob;
    }

    if (exists) {
        CachedStatement q = sql_(
            "UPDATE items SET size = ?, modified = ?, accessed = ?, blob = ?, etag = ? "
            "WHERE id = ?");
        q.bind(1, file.size);
        q.bind(2, file.modified);
        q.bind(3, file.accessed);
        q.bind(4, file.blob);
        q.bind(5, file.etag);
        q.bind(6, file.id);
        q.exec();
        // Old content in the database goes in this same transaction and leaves nothing for the
        // caller. An old content file is only named, because a deletion on disk could not be
        // undone if the commit failed.
        replacedBlob = dropDatabaseContent(sql_, existingBlob) ? std::string() : existingBlob;
    } else {
        insertItem(sql_, file);
        replacedBlob.clear();
    }
    // A file replaced by one of its size (a changed file, often) leaves the account's row alone.
    if (size != oldSize)
        addUsed(sql_, sub, size - oldSize);
    return file;
}

// Gives the file a new etag and leaves its content alone. Folders are excluded in the WHERE
// clause, so a folder's id changes no row and ends in the same 404 as an unknown one.
void Store::changeEtag(const std::string& fileId) {
    std::lock_guard lock(mutex_);
    CachedStatement q = sql_("UPDATE items SET etag = ? WHERE id = ? AND is_folder = 0");
    q.bind(1, wire::uniqueHex(12));
    q.bind(2, fileId);
    if (q.exec() == 0)
        throw StoreFailure(404, "unknown file");
}

}  // namespace quillborn::emulator
