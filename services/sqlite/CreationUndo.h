#pragma once

#include <string>
#include <vector>

namespace Kestrin::App::Sqlite {

// What one opening of a store created on its way (folders, the database
// file, SQLite's files beside it), removed again unless the opening
// succeeds: a store that cannot be opened leaves nothing behind. Destroy it
// after SQLite's connection has closed.
class CreationUndo {
public:
    explicit CreationUndo(std::string database);
    ~CreationUndo();
    CreationUndo(const CreationUndo&) = delete;
    CreationUndo& operator=(const CreationUndo&) = delete;

    // Creates the folder owner-only, whatever the umask; one that another
    // process created meanwhile is left to it.
    void createFolder(const std::string& folder);

    // Creates the empty database file owner-only, whatever the umask; false
    // when another process created it first.
    bool createFile();

    // The store is open: everything made on the way stays.
    void openSucceeded() { succeeded_ = true; }

private:
    std::string database_;
    bool sharedMemoryExisted_;
    std::vector<std::string> createdFolders_;
    bool createdFile_ = false;
    bool succeeded_ = false;
};

}  // namespace Kestrin::App::Sqlite
