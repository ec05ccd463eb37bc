// The label table finds names through a hash index and builds its tree from a log of creations and
// unlinks only when asked; the tree's shape must still be exactly the one that plain
// search-and-link insertion and the unlink rule give, because the unresolved-label report walks it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "symbols/labels.h"
#include "core/names.h"
#include "driver/run.h"

namespace {

// The tree as plain insertion builds it: search from the root, link where the search ends.
struct Node {
    std::string name;
    std::unique_ptr<Node> left, right;
};

void model_insert(std::unique_ptr<Node>& root, const std::string& name) {
    std::unique_ptr<Node>* link = &root;
    while (*link) {
        int c = name_compare(name.c_str(), (*link)->name.c_str());
        if (c == 0) return;
        link = c < 0 ? &(*link)->left : &(*link)->right;
    }
    *link = std::make_unique<Node>(Node{name, nullptr, nullptr});
}

std::unique_ptr<Node>* model_find(std::unique_ptr<Node>& root, const std::string& name) {
    std::unique_ptr<Node>* link = &root;
    while (*link) {
        int c = name_compare(name.c_str(), (*link)->name.c_str());
        if (c == 0) return link;
        link = c < 0 ? &(*link)->left : &(*link)->right;
    }
    return nullptr;
}

// No left subtree: the right one takes the place; no right: the left one; both: the left one, with
// the right subtree hung under the greatest entry of the left one.
void model_unlink(std::unique_ptr<Node>* link) {
    std::unique_ptr<Node> e = std::move(*link);
    if (!e->left) {
        *link = std::move(e->right);
    } else if (!e->right) {
        *link = std::move(e->left);
    } else {
        Node* greatest = e->left.get();
        while (greatest->right) greatest = greatest->right.get();
        greatest->right = std::move(e->right);
        *link = std::move(e->left);
    }
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) about "(" + std::string.
std::string shape(const Node* n) {
    if (!n) return "";
    return std::string(1, '(').append(shape(n->left.get())).append(n->name).append(shape(n->right.get())).append(")");
}

std::string shape(const Symbol* s) {
    if (!s) return "";
    return std::string(1, '(').append(shape(s->left)).append(s->name).append(shape(s->right)).append(")");
}

// Every entry's parent link must agree with the tree, or a later unlink would corrupt it.
bool parents_consistent(const Symbol* s, const Symbol* parent) {
    if (!s) return true;
    return s->parent == parent && parents_consistent(s->left, s) && parents_consistent(s->right, s);
}

// Each test has a run of its own: what a test leaves in the table is freed with it.
class LabelTree : public ::testing::Test {
protected:
    void SetUp() override { cx.pass_number = 1; }

    void insert(const std::string& name) {
        label_define(cx, name.c_str(), 0, 0);
        model_insert(model, name);
    }
    void unlink(const std::string& name) {
        Symbol* e = label_find(cx, name.c_str());
        ASSERT_NE(e, nullptr) << name;
        ASSERT_EQ(name_compare(e->name, name.c_str()), 0);
        label_unlink(cx, e);
        model_unlink(model_find(model, name));
    }
    void expect_same() {
        EXPECT_EQ(shape(label_tree(cx)), shape(model.get()));
        EXPECT_TRUE(parents_consistent(label_tree(cx), nullptr));
    }

    // Random creations and unlinks, the tree compared with the model every check_every changes
    // (0: only at the end).
    void random_changes(int check_every) {
        std::mt19937 rng(12345);
        std::vector<std::string> present;
        auto fresh_name = [&](int i) {
            static const char* const alphabet = "abcdXYZ019_$@";
            std::string n;
            int len = 1 + static_cast<int>(rng() % 4);
            for (int k = 0; k < len; k++) n += alphabet[rng() % 13];
            return n + std::to_string(i % 7);
        };
        for (int i = 0; i < 3000; i++) {
            if (!present.empty() && rng() % 3 == 0) {
                size_t k = rng() % present.size();
                unlink(present[k]);
                present.erase(present.begin() + static_cast<long>(k));
            } else {
                std::string n = fresh_name(i);
                bool known = std::any_of(present.begin(), present.end(),
                                         [&](const std::string& p) { return name_compare(p.c_str(), n.c_str()) == 0; });
                if (!known) present.push_back(n);
                insert(n);
            }
            if (check_every && i % check_every == 0) expect_same();
        }
        expect_same();
        for (const std::string& n : present) EXPECT_NE(label_find(cx, n.c_str()), nullptr) << n;
    }

    ::Run run;  // ::Run, not the Run() of testing::Test
    Context& cx = run.cx;
    std::unique_ptr<Node> model;
};

TEST_F(LabelTree, InsertionOrderFixesTheShape) {
    for (const char* n : {"M", "D", "T", "A", "F", "P", "Z"}) insert(n);
    EXPECT_EQ(shape(label_tree(cx)), "(((A)D(F))M((P)T(Z)))");
    expect_same();
}

TEST_F(LabelTree, SortedNamesMakeAList) {
    for (const char* n : {"L1", "L2", "L3", "L4"}) insert(n);
    EXPECT_EQ(shape(label_tree(cx)), "(L1(L2(L3(L4))))");
    expect_same();
}

TEST_F(LabelTree, NamesCompareWithoutCase) {
    insert("abc");
    insert("ABD");
    insert("Abb");
    EXPECT_EQ(shape(label_tree(cx)), "((Abb)abc(ABD))");
    EXPECT_NE(label_find(cx, "ABC"), nullptr);
    EXPECT_EQ(label_find(cx, "abe"), nullptr);
}

TEST_F(LabelTree, UnlinkWithTwoSubtreesHangsTheRightUnderTheGreatestOfTheLeft) {
    for (const char* n : {"M", "D", "T", "A", "F", "P", "Z", "E"}) insert(n);
    unlink("D");
    EXPECT_EQ(shape(label_tree(cx)), "((A((E)F))M((P)T(Z)))");
    expect_same();
    insert("B");  // attaches where a search from the root ends
    EXPECT_EQ(shape(label_tree(cx)), "((A(((B)E)F))M((P)T(Z)))");
    expect_same();
}

TEST_F(LabelTree, UnlinkTheRootAndEntriesWithOneSubtree) {
    for (const char* n : {"M", "D", "T", "A", "Z", "Y"}) insert(n);
    unlink("D");  // left subtree only
    EXPECT_EQ(shape(label_tree(cx)), "((A)M(T((Y)Z)))");
    unlink("T");  // right subtree only
    EXPECT_EQ(shape(label_tree(cx)), "((A)M((Y)Z))");
    unlink("M");  // the root, with both subtrees
    EXPECT_EQ(shape(label_tree(cx)), "(A((Y)Z))");
    unlink("Y");  // a leaf
    EXPECT_EQ(shape(label_tree(cx)), "(A(Z))");
    unlink("A");
    unlink("Z");
    EXPECT_EQ(label_tree(cx), nullptr);
    insert("Q");
    EXPECT_EQ(shape(label_tree(cx)), "(Q)");
}

TEST_F(LabelTree, RandomInsertsAndUnlinksMatchPlainInsertion) { random_changes(97); }

// One replay of the whole log, unlinks of entries that the tree never held among it.
TEST_F(LabelTree, RandomChangesReplayedOnceMatchPlainInsertion) { random_changes(0); }

TEST_F(LabelTree, AnUnlinkedNameIsGoneAtOnceAndMayComeBack) {
    for (const char* n : {"M", "D", "T", "A", "F"}) insert(n);
    unlink("D");
    EXPECT_EQ(label_find(cx, "D"), nullptr);
    insert("d");
    unlink("M");
    insert("M");
    EXPECT_EQ(shape(label_tree(cx)), "(A((d)F((M)T)))");
    expect_same();
    unlink("T");  // held by the tree already
    EXPECT_EQ(label_find(cx, "T"), nullptr);
    insert("B");
    expect_same();
}

// "N" followed by the number, built by appending like shape().
std::string numbered(int i) { return std::string(1, 'N').append(std::to_string(i)); }

TEST_F(LabelTree, SortedRunsAfterUnlinksStillAttachWhereTheSearchEnds) {
    for (int i = 0; i < 200; i += 2) insert(numbered(1000 + i));
    for (int i = 0; i < 200; i += 6) unlink(numbered(1000 + i));
    for (int i = 199; i > 0; i -= 2) insert(numbered(1000 + i));
    expect_same();
}

// The report: made only while an entry that a use created is still undefined, in post-order of the
// tree that the changes so far give.
std::vector<std::string> reported;

void note_report(Context&, const char* printed) {
    std::string p = printed;
    size_t open = p.find('\'');
    reported.push_back(p.substr(open + 1, p.find('\'', open + 1) - open - 1));
}

TEST(LabelReport, NamesTheEntriesStillUndefined) {
    // Each change: u uses a name, d defines it, x unlinks it (as an EQU line does), t builds the tree.
    struct Case {
        const char* changes;
        const char* report;
    } cases[] = {
        {"", ""},
        {"uM uD uT uA uF uP uZ", "A F D P Z T M"},
        {"uM dM", ""},
        {"uM dm", ""},
        {"uM xM", ""},
        {"uM uD xM", "D"},
        {"dM uD xD uA", "A"},
        {"dM uD dD uT", "T"},
        {"uM uD uT t xD", "T M"},
        {"uM t xM uM", "M"},
        {"uM uD uT uA uF xD t uE", "E F A T M"},
    };
    ::Run run;
    Context& cx = run.cx;
    cx.pass_number = 1;
    diag_set_listener(cx, note_report);
    for (const Case& c : cases) {
        std::istringstream in(c.changes);
        std::string change;
        cx.line_number = 0;
        while (in >> change) {
            cx.line_number++;
            std::string name = change.substr(1);
            if (change[0] == 'u') (void)label_value(cx, name.c_str());
            if (change[0] == 'd') label_define(cx, name.c_str(), 0, 0);
            if (change[0] == 'x') label_unlink(cx, label_find(cx, name.c_str()));
            if (change[0] == 't') label_tree(cx);
        }
        reported.clear();
        cx.diag->last_warning_line = 0;
        int32_t count = label_release_all(cx);
        std::string report;
        for (const std::string& r : reported) report.append(report.empty() ? "" : " ").append(r);
        EXPECT_EQ(report, c.report) << c.changes;
        EXPECT_EQ(count, static_cast<int32_t>(reported.size())) << c.changes;
    }
    diag_set_listener(cx, nullptr);
}

std::vector<std::string> names_visited(Context& cx) {
    std::vector<std::string> names;
    label_for_each(
        cx, [](const Symbol& s, void* v) { static_cast<std::vector<std::string>*>(v)->push_back(s.name); }, &names);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LabelTable, ForEachVisitsTheEntriesInTheTable) {
    ::Run run;
    Context& cx = run.cx;
    cx.pass_number = 1;
    label_define(cx, "a", 0, 0);
    (void)label_value(cx, "b");
    (void)label_value(cx, "c");
    label_unlink(cx, label_find(cx, "b"));
    EXPECT_EQ(names_visited(cx), (std::vector<std::string>{"a", "c"}));
    label_tree(cx);
    label_define(cx, "d", 0, 0);
    label_unlink(cx, label_find(cx, "c"));
    EXPECT_EQ(names_visited(cx), (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(label_release_all(cx), 0);
    EXPECT_TRUE(names_visited(cx).empty());
}

// Definitions across passes: what clears labels_stable and which values stay.
class LabelPasses : public ::testing::Test {
protected:
    void pass(int n) {
        cx.pass_number = n;
        labels_begin_pass(cx);
    }
    bool stable() const { return cx.labels->labels_stable; }

    ::Run run;
    Context& cx = run.cx;
};

TEST_F(LabelPasses, DefinitionBeforeUseNeedsNoFurtherPass) {
    pass(1);
    label_define(cx, "a", 5, 3);
    EXPECT_TRUE(stable());
    EXPECT_EQ(label_value(cx, "a"), 5);
    EXPECT_EQ(label_file_offset(cx, "a"), 3);
}

TEST_F(LabelPasses, UseBeforeDefinitionReadsZeroThenThePreviousPassValue) {
    pass(1);
    EXPECT_EQ(label_value(cx, "f"), 0);
    label_define(cx, "f", 7, 7);
    EXPECT_FALSE(stable());
    pass(2);
    EXPECT_EQ(label_value(cx, "f"), 7);
    label_define(cx, "f", 7, 7);
    EXPECT_TRUE(stable());
    pass(3);
    label_define(cx, "f", 9, 7);
    EXPECT_FALSE(stable());
    EXPECT_EQ(label_value(cx, "F"), 9);
}

TEST_F(LabelPasses, AChangedFileOffsetAloneIsAChange) {
    pass(1);
    label_define(cx, "x", 1, 1);
    pass(2);
    label_define(cx, "x", 1, 2);
    EXPECT_FALSE(stable());
}

TEST_F(LabelPasses, ASecondDefinitionInOnePassKeepsTheFirst) {
    pass(1);
    label_define(cx, "d", 1, 1);
    label_define(cx, "D", 2, 2);
    EXPECT_EQ(label_value(cx, "d"), 1);
    pass(2);
    label_define(cx, "d", 1, 1);
    label_define(cx, "D", 2, 2);
    EXPECT_TRUE(stable());
    EXPECT_EQ(label_value(cx, "d"), 1);
}

TEST_F(LabelPasses, AnEntryCreatedByAUseRemembersThatLine) {
    pass(1);
    cx.line_number = 4;
    (void)label_value(cx, "u");
    cx.line_number = 9;
    (void)label_value(cx, "U");
    Symbol* e = label_find(cx, "u");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ref_line, 4);
    EXPECT_FALSE(e->defined);
    EXPECT_STREQ(e->name, "u");
}

// A run that ends at an error never releases its table: dropping the run frees what is left,
// entries that a use created, defined ones, and unlinked ones the log still names (the sanitizer
// build reports any that stay allocated). A release before the drop leaves nothing to free twice.
TEST(LabelTable, ADroppedRunFreesWhatItsTableHolds) {
    for (bool released : {false, true}) {
        ::Run run;
        Context& cx = run.cx;
        cx.pass_number = 1;
        diag_set_listener(cx, note_report);
        label_define(cx, "kept", 1, 1);
        (void)label_value(cx, "used");
        (void)label_value(cx, "gone");
        label_tree(cx);
        label_unlink(cx, label_find(cx, "gone"));
        (void)label_value(cx, "late");
        label_unlink(cx, label_find(cx, "late"));  // unlinked before the tree held it
        if (released) {
            EXPECT_EQ(label_release_all(cx), 1);
        }
        diag_set_listener(cx, nullptr);
    }
}

}  // namespace
