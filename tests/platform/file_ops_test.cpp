/*
 * Exercises the platform file operations on real temporary folders: copy without replacing,
 * delete, the file-present check, and the ways new contents reach a name (a TargetFile download in
 * Replace or CreateOnly mode, SaveWholeFile, SaveNewFile and CopyFileReplacing). Each writer
 * builds the new contents in a temporary named by TargetFile::TemporaryFor next to the target and
 * only then puts it under the name. Each case checks the target's state, compared as a Picture
 * string, and that nothing is left beside it. A global write-stage hook, set through
 * SetWriteStageHook and always reset to null, lets tests change the target or kill the process at
 * a chosen stage.
 */
#include "platform/file_ops.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/file_ops_test_hook.h"
#include "tests/support/qt_test_env.h"
#include "tests/support/target_kinds.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Counts only the folder's direct entries (files, links and subfolders alike), so a leftover
// temporary next to a target raises the count. For example, a source plus its copy gives 2, and
// any stray third entry gives 3.
size_t EntriesIn(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(CopyFileNoReplace, CopiesContentAndPermissionsWhenTheNameIsFree) {
    TempFolder dir;
    WriteFile(dir / "src.exe", "new program");
    ::chmod((dir / "src.exe").c_str(), 0751);
    // The target name is non-ASCII UTF-8, so the copy is also tried on such a name.
    ASSERT_TRUE(platform::CopyFileNoReplace(dir / "src.exe", dir / "Tavrin进销存系统.exe"));
    EXPECT_EQ(ReadFile(dir / "Tavrin进销存系统.exe"), "new program");
    struct stat st {};
    ::stat((dir / "Tavrin进销存系统.exe").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(EntriesIn(dir.path()), 2u) << "a temporary file was left behind";
}

TEST(CopyFileNoReplace, NeverReplacesAnythingAndLeavesNoTrace) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& target)> prepare;
    };
    // Each case occupies the target name in a different way; the copy must return false for all of
    // them and leave the entry as it was.
    const Case cases[] = {
        {"existing file", [](const fs::path& t) { WriteFile(t, "old"); }},
        {"existing folder", [](const fs::path& t) { fs::create_directory(t); }},
        {"dangling link", [](const fs::path& t) { fs::create_symlink(t.parent_path() / "nowhere", t); }},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        WriteFile(dir / "src", "new");
        c.prepare(dir / "target");
        EXPECT_FALSE(platform::CopyFileNoReplace(dir / "src", dir / "target")) << c.what;
        // Two entries are src and the prepared target; following the dangling link, for instance,
        // would create "nowhere" and make three.
        EXPECT_EQ(EntriesIn(dir.path()), 2u) << c.what;
        // Only the "existing file" case has contents that can be read back; the folder and the
        // link are checked by the count alone.
        if (fs::is_regular_file(dir / "target")) {
            EXPECT_EQ(ReadFile(dir / "target"), "old");
        }
    }
}

TEST(CopyFileNoReplace, FailsOnAMissingSourceFolderSourceOrTargetFolder) {
    TempFolder dir;
    fs::create_directory(dir / "folder");
    WriteFile(dir / "src", "x");
    EXPECT_FALSE(platform::CopyFileNoReplace(dir / "missing", dir / "t1"));
    EXPECT_FALSE(platform::CopyFileNoReplace(dir / "folder", dir / "t2"));
    EXPECT_FALSE(platform::CopyFileNoReplace(dir / "src", dir / "no-such-folder" / "t3"));
    // A failed copy must not create the target name. t3 is not checked here because its folder
    // does not exist.
    EXPECT_FALSE(fs::exists(dir / "t1"));
    EXPECT_FALSE(fs::exists(dir / "t2"));
}

TEST(FileOps, PresentMeansAFileAndDeleteLeavesFolders) {
    TempFolder dir;
    WriteFile(dir / "file", "x");
    fs::create_directory(dir / "folder.exe");
    // Only a regular file counts as present, so a folder named like a program is neither reported
    // as present nor removed by DeleteFile.
    EXPECT_TRUE(platform::IsPresentFile(dir / "file"));
    EXPECT_FALSE(platform::IsPresentFile(dir / "folder.exe"));
    EXPECT_FALSE(platform::IsPresentFile(dir / "missing"));
    EXPECT_FALSE(platform::DeleteFile(dir / "folder.exe"));
    EXPECT_TRUE(fs::is_directory(dir / "folder.exe"));
    EXPECT_TRUE(platform::DeleteFile(dir / "file"));
    EXPECT_FALSE(fs::exists(dir / "file"));
}

// The ways the updater puts new contents under a name: a download (in place or
// staged) block by block, a whole-file save (the list copy), a copy over (step 3 and
// the start-up's repair copy). Each reports whether it did it.
struct Writer {
    const char* name;
    // Returns whether the target now holds the new contents; a refusal is returned as false rather
    // than thrown.
    std::function<bool(const fs::path& target)> write;
};

// Whether `write` did it; a refusal must be the file-creation error.
bool Done(const std::function<void()>& write) {
    // A platform::Error is taken as a refusal, and its class name is also checked to be
    // EFCreateError. Any other exception type passes through to the test.
    try {
        write();
        return true;
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.ClassName(), "EFCreateError") << e.what();
        return false;
    }
}

std::vector<Writer> Writers() {
    return {
        {"download",
         [](const fs::path& target) {
             return Done([&] {
                 // The two Write calls give the data in separate blocks before Commit puts it
                 // under the name.
                 platform::TargetFile file(target, platform::TargetFile::Mode::Replace);
                 file.Write("new ", 4);
                 file.Write("contents", 8);
                 file.Commit();
             });
         }},
        {"whole-file save",
         [](const fs::path& target) { return Done([&] { platform::SaveWholeFile(target, kNewContents); }); }},
        {"copy over",
         [](const fs::path& target) {
             // target is dir/folder/target, so the source lands in dir itself, outside the folder
             // that Leftovers inspects.
             const fs::path source = target.parent_path().parent_path() / "source";
             WriteFile(source, kNewContents);
             ::chmod(source.c_str(), 0700);
             // Both InUse and Refused count as not done here.
             return platform::CopyFileReplacing(source, target) == platform::CopyOutcome::Copied;
         }},
    };
}

// Everything in the target's folder but the target and what a kind put beside it.
std::vector<std::string> Leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // "elsewhere" is excluded because a target kind may create it beside the target. Any other
        // name, such as the temporary of the target, is a leftover.
        if (name != "target" && name != "elsewhere") names.push_back(name);
    }
    return names;
}

TEST(FileWrites, ReplaceWhatMayBeWrittenKeepingModeOwnerAndGroupAndRefuseTheRest) {
    for (const Writer& writer : Writers()) {
        for (const testsupport::TargetKind& kind : TargetKinds()) {
            SCOPED_TRACE(std::string(writer.name) + " over a " + kind.name);
            TempFolder dir;
            const fs::path target = dir / "folder" / "target";
            fs::create_directory(target.parent_path());
            std::string skip;
            // keep holds whatever the kind needs alive (a running program, say) until the end of
            // this iteration; skip is set when the kind cannot be made here.
            const auto keep = kind.make(target, skip);
            if (!skip.empty()) {
                std::cout << "not tried: " << kind.name << ": " << skip << "\n";
                continue;
            }
            const std::string before = Picture(target);
            const bool done = writer.write(target);
            EXPECT_EQ(done, kind.replaceable);
            // A replaceable kind differs only in its contents, because mode, owner and group are
            // part of the Picture; any other kind is compared to before exactly.
            EXPECT_EQ(Picture(target), kind.replaceable ? WithNewContents(before) : before);
            EXPECT_EQ(Leftovers(target.parent_path()), std::vector<std::string>());
        }
    }
}

// A refusal is told as "in use" only for what may end: a running program.
TEST(FileWrites, DeleteRemovesOnlyWhatMayBeWrittenAndACopyTellsWhatIsInUse) {
    for (const testsupport::TargetKind& kind : TargetKinds()) {
        SCOPED_TRACE(kind.name);
        TempFolder dir;
        std::string skip;
        const auto keep = kind.make(dir / "target", skip);
        if (!skip.empty()) continue;
        const std::string before = Picture(dir / "target");
        EXPECT_EQ(platform::DeleteFile(dir / "target"), kind.replaceable);
        EXPECT_EQ(Picture(dir / "target"), kind.replaceable ? "nothing" : before);
        WriteFile(dir / "source", kNewContents);
        // For example, a non-replaceable kind marked inUse expects InUse, while one that is
        // neither replaceable nor in use expects Refused.
        const platform::CopyOutcome expected = kind.replaceable ? platform::CopyOutcome::Copied
                                               : kind.inUse     ? platform::CopyOutcome::InUse
                                                                : platform::CopyOutcome::Refused;
        EXPECT_EQ(platform::CopyFileReplacing(dir / "source", dir / "target"), expected);
    }
    TempFolder dir;
    EXPECT_FALSE(platform::DeleteFile(dir / "missing"));
}

TEST(FileWrites, NewFilesGetPlainBitsOrTheSourcesAndTheFolderMustExist) {
    TempFolder dir;
    // A umask of 022 makes a plain new file 0644 (0666 with the group and other write bits
    // cleared). The copy instead takes the source's 0751.
    const mode_t mask = ::umask(022);
    platform::SaveWholeFile(dir / "list.txt", "x");
    WriteFile(dir / "source", "program");
    ::chmod((dir / "source").c_str(), 0751);
    EXPECT_EQ(platform::CopyFileReplacing(dir / "source", dir / "new.exe"), platform::CopyOutcome::Copied);
    // A missing folder makes the copy return Refused, while SaveWholeFile throws.
    EXPECT_EQ(platform::CopyFileReplacing(dir / "source", dir / "missing" / "new.exe"), platform::CopyOutcome::Refused);
    EXPECT_THROW(platform::SaveWholeFile(dir / "missing" / "list.txt", "x"), platform::Error);
    ::umask(mask);
    struct stat st {};
    ::stat((dir / "list.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ::stat((dir / "new.exe").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(ReadFile(dir / "new.exe"), "program");
}

// What a change made during the flush does, where the stage hook reaches it.
std::function<void()> duringTheFlush;

void ChangeDuringTheFlush(platform::WriteStage stage) {
    // The change is made only at the Flushed stage: after the contents are written and flushed,
    // and before they are put under the name.
    if (stage == platform::WriteStage::Flushed && duringTheFlush) duringTheFlush();
}

TEST(FileWrites, ATargetThatBecameUnwritableDuringTheTransferOrTheFlushIsLeftAsItWas) {
    // Each change returns a holder for anything that must stay alive, such as the running program;
    // the two plain changes need none and return an empty pointer.
    const std::vector<std::pair<const char*, std::function<std::shared_ptr<void>(const fs::path&)>>> changes = {
        {"made read-only", [](const fs::path& t) { ::chmod(t.c_str(), 0444); return std::shared_ptr<void>(); }},
        {"started", [](const fs::path& t) { return std::shared_ptr<void>(std::make_shared<RunningProgram>(t, 60)); }},
        {"replaced by a folder",
         [](const fs::path& t) {
             fs::remove(t);
             fs::create_directory(t);
             return std::shared_ptr<void>();
         }},
    };
    for (const bool inTheFlush : {false, true}) {
        for (const auto& [what, change] : changes) {
            SCOPED_TRACE(std::string(what) + (inTheFlush ? " during the flush" : " during the transfer"));
            TempFolder dir;
            WriteFile(dir / "target", kOldContents);
            platform::TargetFile file(dir / "target", platform::TargetFile::Mode::Replace);
            file.Write(kNewContents, 12);
            std::shared_ptr<void> keep;
            std::string before;
            const auto makeChange = [&] {
                keep = change(dir / "target");
                // The Picture is taken right after the change, so the expectation is the changed
                // target, not the original one.
                before = Picture(dir / "target");
            };
            if (inTheFlush) {
                duringTheFlush = makeChange;
                // Set only for the flush case; otherwise the change happens between the last Write
                // and Commit.
                platform::SetWriteStageHook(ChangeDuringTheFlush);
            } else {
                makeChange();
            }
            try {
                file.Commit();
                // Reaching this line means Commit put the contents in place despite the change.
                ADD_FAILURE() << "committed";
            } catch (const platform::Error& e) {
                EXPECT_EQ(e.ClassName(), "EFCreateError");
            }
            // Reset after every case, so later iterations and tests do not run this change again.
            platform::SetWriteStageHook(nullptr);
            duringTheFlush = nullptr;
            EXPECT_EQ(Picture(dir / "target"), before);
        }
    }
}

TEST(FileWrites, AStaleTemporaryFileIsRemovedWithoutFollowingIt) {
    TempFolder dir;
    const fs::path target = dir / "a.exe";
    const fs::path temp = platform::TargetFile::TemporaryFor(target);
    // The temporary is the target's name with a leading dot and a ".updating" suffix, kept in the
    // same folder.
    EXPECT_EQ(temp, dir / ".a.exe.updating");

    WriteFile(temp, "half of an earlier transfer");
    platform::SaveWholeFile(target, "new");
    EXPECT_EQ(ReadFile(target), "new");
    // symlink_status is used so that a link left under the temporary name would still count as
    // present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));

    WriteFile(dir / "precious", "keep me");
    // The stale temporary is now a link to a real file; the save must remove the link itself and
    // leave "precious" untouched.
    fs::create_symlink(dir / "precious", temp);
    platform::SaveWholeFile(target, "newer");
    EXPECT_EQ(ReadFile(target), "newer");
    EXPECT_EQ(ReadFile(dir / "precious"), "keep me");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));

    // A folder under the temporary name makes the save fail, and the target keeps its previous
    // contents.
    fs::create_directory(temp);
    EXPECT_THROW(platform::SaveWholeFile(target, "newest"), platform::Error);
    EXPECT_EQ(ReadFile(target), "newer");
}

TEST(FileWrites, AsAnOrdinaryUserOnlyFilesThatUserMayWriteAreReplaced) {
    TempFolder dir;
    ::chmod(dir.path().c_str(), 0777);  // anyone may rename in it, as in a shared installation
    // Made by the test's own user before the switch, so the ordinary user neither owns it nor may
    // write it.
    WriteFile(dir / "root-owned", kOldContents);
    ::chmod((dir / "root-owned").c_str(), 0644);
    std::string skip;
    const bool result = RunAsOrdinaryUser(
        [&] {
            WriteFile(dir / "own", kOldContents);
            WriteFile(dir / "own-read-only", kOldContents);
            ::chmod((dir / "own-read-only").c_str(), 0444);
            // The comma operator runs the save first; the flag then records only whether the
            // contents changed.
            const bool ownReplaced = (platform::SaveWholeFile(dir / "own", "new"), ReadFile(dir / "own") == "new");
            bool othersRefused = true;
            for (const char* name : {"own-read-only", "root-owned"}) {
                try {
                    platform::SaveWholeFile(dir / name, "new");
                    othersRefused = false;
                } catch (const platform::Error&) {
                }
                // A case counts as refused only if nothing was thrown-free, the contents are
                // unchanged and DeleteFile also refuses.
                othersRefused = othersRefused && ReadFile(dir / name) == kOldContents && !platform::DeleteFile(dir / name);
            }
            return ownReplaced && othersRefused;
        },
        skip);
    // RunAsOrdinaryUser sets skip when no ordinary user can be switched to in this environment.
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_TRUE(result);
    EXPECT_EQ(ReadFile(dir / "root-owned"), kOldContents);
}

TEST(FileWrites, NewFileSavesNeverReplaceAnything) {
    const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
        {"file", [](const fs::path& t) { WriteFile(t, "old"); }},
        {"empty file", [](const fs::path& t) { WriteFile(t, ""); }},
        {"dangling link", [](const fs::path& t) { fs::create_symlink("nowhere", t); }},
        {"folder", [](const fs::path& t) { fs::create_directory(t); }},
    };
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        TempFolder dir;
        make(dir / "stamp");
        const std::string before = Picture(dir / "stamp");
        // Even an empty file or a dangling link counts as occupying the name; the check for
        // "nowhere" confirms the link was not followed.
        EXPECT_THROW(platform::SaveNewFile(dir / "stamp", "new"), platform::Error);
        EXPECT_EQ(Picture(dir / "stamp"), before);
        EXPECT_FALSE(fs::exists(dir / "nowhere"));
    }
    TempFolder dir;
    platform::SaveNewFile(dir / "stamp", "new");
    EXPECT_EQ(ReadFile(dir / "stamp"), "new");
}

// The name was free when the write began; what took it while the contents were
// written (another updater writing the stamp, say) stays, and the write fails.
TEST(FileWrites, NewFileCommitNeverReplacesAnEntryThatAppearedMeanwhile) {
    const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
        {"file", [](const fs::path& t) { WriteFile(t, kOldContents); }},
        {"dangling link", [](const fs::path& t) { fs::create_symlink("nowhere", t); }},
        {"folder", [](const fs::path& t) { fs::create_directory(t); }},
    };
    for (const auto& [what, appear] : cases) {
        SCOPED_TRACE(what);
        TempFolder dir;
        const fs::path target = dir / "folder" / "target";
        fs::create_directory(target.parent_path());
        std::string before;
        {
            // In CreateOnly mode the name is free when the write starts; appear() takes it between
            // the Write and the Commit.
            platform::TargetFile file(target, platform::TargetFile::Mode::CreateOnly);
            file.Write(kNewContents, 12);
            appear(target);
            before = Picture(target);
            // Done checks that the refusal is an EFCreateError.
            EXPECT_FALSE(Done([&] { file.Commit(); })) << "committed";
        }
        // The inner block has ended, so the TargetFile's destructor has run; after it, the entry
        // that appeared and an empty folder must remain.
        EXPECT_EQ(Picture(target), before);
        EXPECT_EQ(Leftovers(target.parent_path()), std::vector<std::string>());
    }
}

// A kill at any point of a write leaves the old file or the complete new one under
// the name; the next write of that name leaves no trace of the killed one.
platform::WriteStage killAt;

void KillHere(platform::WriteStage stage) {
    // SIGKILL cannot be caught, so no destructor or cleanup runs, just as when the process is
    // killed from outside.
    if (stage == killAt) ::kill(::getpid(), SIGKILL);
}

TEST(FileWrites, AKillAtAnyPointLeavesTheOldFileOrTheCompleteNewOne) {
    using platform::WriteStage;
    struct Way {
        const char* name;
        bool oldFile;
        std::function<void(const fs::path&)> write;
    };
    const auto download = [](const fs::path& t) {
        platform::TargetFile file(t, platform::TargetFile::Mode::Replace);
        file.Write("new ", 4);
        file.Write("contents", 8);
        file.Commit();
    };
    const Way ways[] = {
        {"download over a file", true, download},
        {"download of a new file", false, download},
        {"copy over a file", true,
         [](const fs::path& t) {
             WriteFile(t.parent_path().parent_path() / "source", kNewContents);
             ASSERT_EQ(platform::CopyFileReplacing(t.parent_path().parent_path() / "source", t),
                       platform::CopyOutcome::Copied);
         }},
        {"whole-file save", true, [](const fs::path& t) { platform::SaveWholeFile(t, kNewContents); }},
        {"new-file save", false, [](const fs::path& t) { platform::SaveNewFile(t, kNewContents); }},
    };
    for (const Way& way : ways) {
        for (WriteStage stage :
             {WriteStage::TemporaryOpened, WriteStage::BlockWritten, WriteStage::Flushed, WriteStage::InPlace}) {
            SCOPED_TRACE(std::string(way.name) + ", killed at stage " + std::to_string(static_cast<int>(stage)));
            TempFolder dir;
            const fs::path target = dir / "folder" / "target";
            fs::create_directory(target.parent_path());
            if (way.oldFile) WriteFile(target, kOldContents);
            // Set before the fork, so the child has its own copy of the stage to stop at.
            killAt = stage;
            // Only the child installs the hook and dies; the parent then checks the outcome and
            // writes the same name again without the hook.
            const pid_t child = ::fork();
            if (child == 0) {
                platform::SetWriteStageHook(KillHere);
                way.write(target);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // A child that exits normally never passed the chosen stage, for example a way that
            // does not go through InPlace.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the write never reached that stage";
            const std::string old = way.oldFile ? kOldContents : "";
            // A kill at InPlace comes after the new file is under the name; at any earlier stage
            // the old file, or no entry at all, must remain.
            if (stage == WriteStage::InPlace) {
                EXPECT_EQ(ReadFile(target), kNewContents);
            } else if (way.oldFile) {
                EXPECT_EQ(ReadFile(target), kOldContents);
            } else {
                EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
            }
            // The new-file save refuses an existing name, so the target is removed before the
            // second write; that write must still leave no temporary from the killed child.
            if (fs::exists(target)) fs::remove(target);
            way.write(target);
            EXPECT_EQ(ReadFile(target), kNewContents);
            EXPECT_EQ(Leftovers(target.parent_path()), std::vector<std::string>());
        }
    }
}

// The ways a second run meets a target that a first run is writing.
struct SecondWriter {
    const char* name;
    std::function<void(const fs::path& target)> write;
};

TEST(FileWrites, ASecondWriterFailsAsOnAFileInUseAndTheFirstOneIsUndisturbed) {
    const SecondWriter seconds[] = {
        {"download",
         [](const fs::path& t) {
             platform::TargetFile file(t, platform::TargetFile::Mode::Replace);
             file.Write("second", 6);
             file.Commit();
         }},
        {"whole-file save", [](const fs::path& t) { platform::SaveWholeFile(t, "second"); }},
        {"copy over",
         [](const fs::path& t) {
             WriteFile(t.parent_path() / "source", "second");
             // Only InUse is turned into a throw. Any other outcome does not throw, which makes
             // the EXPECT_THROW below fail.
             if (platform::CopyFileReplacing(t.parent_path() / "source", t) == platform::CopyOutcome::InUse)
                 throw platform::FileInUseError("EFCreateError", "in use");
         }},
    };
    for (const bool oldFile : {true, false}) {
        for (const SecondWriter& second : seconds) {
            SCOPED_TRACE(std::string(second.name) + (oldFile ? " over a file" : " of a new file"));
            TempFolder dir;
            const fs::path target = dir / "target";
            if (oldFile) WriteFile(target, kOldContents);
            // The first writer holds an open write whose temporary holds "first ". It finishes
            // later with "first run".
            HeldWrite first(target);
            ASSERT_TRUE(first.opened());
            EXPECT_THROW(second.write(target), platform::FileInUseError);
            // The second writer must not have touched the first writer's temporary, nor the
            // target.
            EXPECT_EQ(ReadFile(platform::TargetFile::TemporaryFor(target)), "first ");
            if (oldFile)
                EXPECT_EQ(ReadFile(target), kOldContents);
            else
                EXPECT_FALSE(fs::exists(target));
            EXPECT_TRUE(first.Finish());
            EXPECT_EQ(ReadFile(target), "first run");
            platform::SaveWholeFile(target, "later");
            // This later save shows that the lock was released once the first writer finished.
            EXPECT_EQ(ReadFile(target), "later") << "the lock went with the first writer";
        }
    }
}

// Whatever takes the temporary name from under a write, the write fails and leaves the
// target and what now stands under that name alone.
TEST(FileWrites, OnlyTheFileThisWriteMadeIsRenamedIntoPlace) {
    const std::pair<const char*, std::function<void(const fs::path& temp)>> takeovers[] = {
        {"removed", [](const fs::path& t) { fs::remove(t); }},
        {"replaced by another file",
         [](const fs::path& t) {
             fs::remove(t);
             WriteFile(t, "stranger");
         }},
        {"replaced by a link",
         [](const fs::path& t) {
             fs::remove(t);
             fs::create_symlink("nowhere", t);
         }},
    };
    for (const auto& [what, takeover] : takeovers) {
        SCOPED_TRACE(what);
        TempFolder dir;
        WriteFile(dir / "target", kOldContents);
        // Commit is expected to rename only the file this write created. Whatever the takeover
        // leaves under this name must survive both the Commit and the destructor.
        const fs::path temp = platform::TargetFile::TemporaryFor(dir / "target");
        std::string after;
        {
            platform::TargetFile file(dir / "target", platform::TargetFile::Mode::Replace);
            file.Write(kNewContents, 12);
            takeover(temp);
            after = Picture(temp);
            EXPECT_THROW(file.Commit(), platform::Error);
        }
        EXPECT_EQ(ReadFile(dir / "target"), kOldContents);
        // The inner block has closed, so this also checks that the TargetFile's cleanup did not
        // remove the stranger, the link or an absent entry.
        EXPECT_EQ(Picture(temp), after);
    }
}

TEST(FileWrites, NewExecutablesMayRunWhereverTheyMayBeReadAndReplacedFilesKeepTheirBits) {
    struct Case {
        const char* name;
        mode_t umask;
        mode_t expected;
    };
    // Names ending in .exe in any letter case gain an execute bit wherever a read bit survives the
    // umask: 022 gives 0755, 027 gives 0750, 077 gives 0700. Any other name, including new.exe.bak
    // or a bare "exe", stays at 0644 under 022.
    const Case downloads[] = {
        {"new.exe", 022, 0755}, {"NEW.EXE", 022, 0755},     {"new.Exe", 027, 0750},     {"new.exe", 077, 0700},
        {"new.txt", 022, 0644}, {"new.exe.bak", 022, 0644}, {"exe", 022, 0644},         {"新程序.exe", 027, 0750},
    };
    for (const Case& c : downloads) {
        SCOPED_TRACE(std::string(c.name) + " under umask " + std::to_string(c.umask));
        TempFolder dir;
        const mode_t before = ::umask(c.umask);
        platform::SaveWholeFile(dir / c.name, "program");
        ::umask(before);
        struct stat st {};
        ::stat((dir / c.name).c_str(), &st);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
    // A copy starts from the source's bits.
    const Case copies[] = {{"copy.exe", 0640, 0750}, {"COPY.EXE", 0444, 0555}, {"copy.dll", 0640, 0640}};
    for (const Case& c : copies) {
        SCOPED_TRACE(std::string("copy to ") + c.name);
        TempFolder dir;
        WriteFile(dir / "source", "program");
        ::chmod((dir / "source").c_str(), c.umask);
        EXPECT_TRUE(platform::CopyFileNoReplace(dir / "source", dir / c.name));
        struct stat st {};
        ::stat((dir / c.name).c_str(), &st);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
    TempFolder dir;
    WriteFile(dir / "old.exe", "old");
    ::chmod((dir / "old.exe").c_str(), 0644);
    // The name ends in .exe, but the file already exists, so its 0644 is kept rather than widened.
    platform::SaveWholeFile(dir / "old.exe", "new");
    struct stat st {};
    ::stat((dir / "old.exe").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "a replaced file keeps its own bits";
}

TEST(FileWrites, ALeftoverOfAFixedNameIsRemovedOnlyWhenNoWriterHoldsIt) {
    TempFolder dir;
    const fs::path stamp = dir / "UpdateOK.ini";
    const fs::path temp = platform::TargetFile::TemporaryFor(stamp);
    WriteFile(temp, "half a stamp");
    // The temporary of a fixed name such as the stamp is removed when no writer holds it; a second
    // call finding nothing must do nothing.
    platform::RemoveStaleTemporary(stamp);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    platform::RemoveStaleTemporary(stamp);  // nothing there: nothing happens

    HeldWrite writer(stamp);
    ASSERT_TRUE(writer.opened());
    // While the HeldWrite holds the temporary, removal must leave it alone, and that writer must
    // still be able to finish.
    platform::RemoveStaleTemporary(stamp);
    EXPECT_EQ(ReadFile(temp), "first ");
    EXPECT_TRUE(writer.Finish());
    EXPECT_EQ(ReadFile(stamp), "first run");
}

TEST(FileOps, ReadWholeFileReportsTheNameAndReason) {
    TempFolder dir;
    try {
        platform::ReadWholeFile(dir / "data" / "DataPath.INI");
        ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.ClassName(), "EFOpenError");
        // The message gives the full path in quotes, a full stop, then the system's reason text.
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + (dir / "data" / "DataPath.INI").string() + "\". No such file or directory");
    }
}

}  // namespace
