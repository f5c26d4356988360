// Augmenting-path max-flow with two search trees (source and sink), path
// augmentation where they meet and adoption of orphans with time stamps and
// distances. Integer-indexed arrays; every piece of solver state lives in the
// graph record, so solves on different graphs never interfere.
#include <cstdint>
#include <cstring>

#include "retouch/internal/qfs_segment.h"

// Finds a maximum flow in a graph that QFS_GraphInit sizes and the add functions fill with nodes,
// arc pairs and terminal weights. QFS_MaxFlow then has Run grow both trees from active nodes until
// an arc joins them; Augment pushes flow along that path and queues each node whose link to its
// parent is used up, and Adopt finds those nodes a new parent or frees them. The trees are
// threaded through the node records, whose parent is an arc index pointing from child to parent.
// QFS_InSinkTree reads a node's side afterwards. Orphan blocks taken while solving stay with the
// graph until QFS_GraphFree, so both calls need the same memory handle.
struct QFS_ORPHANBLOCK {
    QFS_ORPHANBLOCK* next;
};

namespace {

// A node's parent is an arc index from 0 up or one of these negative marks: in no tree, attached
// straight to its terminal, or waiting for adoption. kNone also ends arc lists and marks a node
// outside the active lists.
constexpr int32_t kNone = -1, kTerminal = -2, kOrphan = -3;
// Checked before the block size is stored, so the byte count in Refill fits the int32_t it is cast
// to.
constexpr int32_t kMaxBlock = 81920;

struct Entry {
    int32_t node;
    Entry* next;
};

// The bit tells the tree only while the node has a parent; freeing a node leaves the bit as it
// was.
inline bool Sink(const QFS_GNODE& n)
{
    return (n.flags & 1) != 0;
}

struct Solver {
    QMEM_HANDLE hMem;
    QFS_GRAPH* g;
    bool noMemory = false;

    // These accessors return references into the graph record, so assigning to them changes the
    // graph and the free list carries over to the next solve.
    Entry*& freeList() { return *reinterpret_cast<Entry**>(&g->freeEntries); }
    Entry*& head() { return *reinterpret_cast<Entry**>(&g->orphanHead); }
    Entry*& tail() { return *reinterpret_cast<Entry**>(&g->orphanTail); }

    // Adds one block of blockSize - 1 entries to the free list, so a size of 2 yields a single
    // entry and anything smaller fails.
    bool Refill()
    {
        const int32_t n = g->blockSize;
        const int64_t bytes = (int64_t)sizeof(QFS_ORPHANBLOCK) + (int64_t)(n - 1) * (int64_t)sizeof(Entry) + 16;
        void* mem = n > 1 ? QMem_Alloc(hMem, (int32_t)bytes) : nullptr;
        if (!mem) return false;
        QFS_ORPHANBLOCK* blk = (QFS_ORPHANBLOCK*)mem;
        blk->next = g->blocks;
        g->blocks = blk;
        // The header is rounded up to 8 bytes to align the entries; the 16 spare bytes in the
        // allocation cover that rounding.
        Entry* e = (Entry*)((uint8_t*)mem + ((sizeof(QFS_ORPHANBLOCK) + 7) & ~size_t(7)));
        for (int32_t i = 0; i < n - 1; ++i) {
            e[i].next = freeList();
            freeList() = &e[i];
        }
        return true;
    }

    Entry* NewEntry(int32_t node)
    {
        if (!freeList() && !Refill()) {
            // The node is already marked kOrphan but is not queued, so the trees stay incomplete;
            // Run checks this flag after Adopt and gives up.
            noMemory = true;
            return nullptr;
        }
        Entry* e = freeList();
        freeList() = e->next;
        e->node = node;
        e->next = nullptr;
        return e;
    }

    // Augment walks towards the root, so putting orphans in front makes Adopt handle the one
    // nearest the root first.
    void OrphanFront(int32_t i)
    {
        g->nodes[i].parent = kOrphan;
        Entry* e = NewEntry(i);
        if (!e) return;
        e->next = head();
        head() = e;
        if (!tail()) tail() = e;
    }

    // Used for children cut loose during adoption, which wait behind the orphans already queued.
    void OrphanRear(int32_t i)
    {
        g->nodes[i].parent = kOrphan;
        Entry* e = NewEntry(i);
        if (!e) return;
        if (tail())
            tail()->next = e;
        else
            head() = e;
        tail() = e;
    }

    // Appends to the waiting list, active[2] to active[3]. The last node's next points to itself,
    // so a next of kNone means exactly "not listed" and a node is not queued twice.
    void SetActive(int32_t i)
    {
        QFS_GNODE& n = g->nodes[i];
        if (n.next != kNone) return;
        if (g->active[3] != kNone)
            g->nodes[g->active[3]].next = i;
        else
            g->active[2] = i;
        g->active[3] = i;
        n.next = i;
    }

    int32_t NextActive()
    {
        for (;;) {
            int32_t i = g->active[0];
            if (i == kNone) {
                // The current list is used up, so the waiting list takes its place; when both are
                // empty the growth is finished.
                g->active[0] = i = g->active[2];
                g->active[1] = g->active[3];
                g->active[2] = g->active[3] = kNone;
                if (i == kNone) return kNone;
            }
            QFS_GNODE& n = g->nodes[i];
            if (n.next == i)
                g->active[0] = g->active[1] = kNone;
            else
                g->active[0] = n.next;
            n.next = kNone;
            // A node may have lost its tree while it was queued; such a node is dropped here.
            if (n.parent != kNone) return i;
        }
    }

    // The middle arc must lead from the source tree to the sink tree. With middle 5, a source-side
    // arc of 3, source root 7, sink-side arc 4 and sink root -2, the bottleneck is 2: the roots
    // become 5 and 0, and the sink root is orphaned.
    void Augment(int32_t middle)
    {
        QFS_GARC* A = g->arcs;
        QFS_GNODE* N = g->nodes;
        int32_t bottleneck = A[middle].rcap;
        int32_t i, a;
        for (i = A[A[middle].sister].head;; i = A[a].head) {
            a = N[i].parent;
            if (a == kTerminal) break;
            // Parent arcs point up to the root, but flow in the source tree runs down, so the
            // capacity that counts is the sister's. In the sink tree it is the parent arc's own.
            if (bottleneck > A[A[a].sister].rcap) bottleneck = A[A[a].sister].rcap;
        }
        if (bottleneck > N[i].trcap) bottleneck = N[i].trcap;
        for (i = A[middle].head;; i = A[a].head) {
            a = N[i].parent;
            if (a == kTerminal) break;
            if (bottleneck > A[a].rcap) bottleneck = A[a].rcap;
        }
        if (bottleneck > -N[i].trcap) bottleneck = -N[i].trcap;

        A[A[middle].sister].rcap += bottleneck;
        A[middle].rcap -= bottleneck;
        for (i = A[A[middle].sister].head;; i = A[a].head) {
            a = N[i].parent;
            if (a == kTerminal) break;
            A[a].rcap += bottleneck;
            A[A[a].sister].rcap -= bottleneck;
            // OrphanFront overwrites the parent, so the walk goes on from the arc index saved in
            // a.
            if (!A[A[a].sister].rcap) OrphanFront(i);
        }
        N[i].trcap -= bottleneck;
        if (!N[i].trcap) OrphanFront(i);
        for (i = A[middle].head;; i = A[a].head) {
            a = N[i].parent;
            if (a == kTerminal) break;
            A[A[a].sister].rcap += bottleneck;
            A[a].rcap -= bottleneck;
            if (!A[a].rcap) OrphanFront(i);
        }
        N[i].trcap += bottleneck;
        if (!N[i].trcap) OrphanFront(i);
        g->flow += bottleneck;
    }

    // Looks for the neighbour of the same tree with residual capacity and the shortest verified
    // path to the terminal. A neighbour whose path ends at an orphan is no use, since it may hang
    // below this very node.
    void ProcessOrphan(int32_t i, bool sinkTree)
    {
        QFS_GARC* A = g->arcs;
        QFS_GNODE* N = g->nodes;
        const int32_t kInf = 0x7FFFFFFF;
        int32_t best = kNone, dmin = kInf;
        for (int32_t a0 = N[i].first; a0 != kNone; a0 = A[a0].next) {
            const int32_t cap = sinkTree ? A[a0].rcap : A[A[a0].sister].rcap;
            if (!cap) continue;
            int32_t j = A[a0].head;
            if (Sink(N[j]) != sinkTree || N[j].parent == kNone) continue;
            int32_t d = 0;
            for (;;) {
                // A stamp of the current time means this node's path was already verified in this
                // adoption round, so its distance completes the count.
                if (N[j].ts == g->time) {
                    d += N[j].dist;
                    break;
                }
                const int32_t a = N[j].parent;
                ++d;
                if (a == kTerminal) {
                    N[j].ts = g->time;
                    N[j].dist = 1;
                    break;
                }
                if (a == kOrphan || a == kNone) {
                    d = kInf;
                    break;
                }
                j = A[a].head;
            }
            if (d < kInf) {
                if (d < dmin) {
                    best = a0;
                    dmin = d;
                }
                // Stamps the verified path so later orphans stop early. For a neighbour one arc
                // below a root, d is 2: the root already holds 1, the neighbour gets 2 and the
                // orphan would get 3.
                for (j = A[a0].head; N[j].ts != g->time; j = A[N[j].parent].head) {
                    N[j].ts = g->time;
                    N[j].dist = d--;
                }
            }
        }
        N[i].parent = best;
        if (best != kNone) {
            N[i].ts = g->time;
            N[i].dist = dmin + 1;
            return;
        }
        // No parent was found, so the node is now free. Neighbours that could reach it again
        // become active, and its own children become orphans in turn.
        for (int32_t a0 = N[i].first; a0 != kNone; a0 = A[a0].next) {
            const int32_t j = A[a0].head;
            const int32_t a = N[j].parent;
            if (Sink(N[j]) != sinkTree || a == kNone) continue;
            const int32_t cap = sinkTree ? A[a0].rcap : A[A[a0].sister].rcap;
            if (cap) SetActive(j);
            if (a != kTerminal && a != kOrphan && A[a].head == i) OrphanRear(j);
        }
    }

    void Adopt()
    {
        while (head()) {
            Entry* e = head();
            head() = e->next;
            if (!head()) tail() = nullptr;
            const int32_t i = e->node;
            // The entry is returned before the node is processed, so orphans queued by
            // ProcessOrphan can reuse it.
            e->next = freeList();
            freeList() = e;
            ProcessOrphan(i, Sink(g->nodes[i]));
        }
    }

    // Rebuilds the trees from the remaining capacities, so flow pushed by an earlier solve is
    // kept. Nodes with terminal capacity left become roots; the rest start free.
    int32_t Run()
    {
        QFS_GARC* A = g->arcs;
        QFS_GNODE* N = g->nodes;
        for (int k = 0; k < 4; ++k) g->active[k] = kNone;
        head() = tail() = nullptr;
        g->time = 0;
        for (int32_t i = 0; i < g->nodeCount; ++i) {
            QFS_GNODE& n = N[i];
            n.next = kNone;
            n.ts = 0;
            n.flags &= ~1;
            if (n.trcap > 0) {
                n.parent = kTerminal;
                n.dist = 1;
                SetActive(i);
            } else if (n.trcap < 0) {
                n.flags |= 1;
                n.parent = kTerminal;
                n.dist = 1;
                SetActive(i);
            } else {
                n.parent = kNone;
            }
        }
        int32_t current = kNone;
        for (;;) {
            int32_t i = current;
            if (i != kNone) {
                N[i].next = kNone;
                if (N[i].parent == kNone) i = kNone;
            }
            if (i == kNone && (i = NextActive()) == kNone) break;
            int32_t path = kNone;
            if (!Sink(N[i])) {
                for (int32_t a = N[i].first; a != kNone; a = A[a].next) {
                    if (!A[a].rcap) continue;
                    const int32_t j = A[a].head;
                    if (N[j].parent == kNone) {
                        N[j].flags &= ~1;
                        // The sister runs from the new child back to i, the direction every parent
                        // arc must have.
                        N[j].parent = A[a].sister;
                        N[j].ts = N[i].ts;
                        N[j].dist = N[i].dist + 1;
                        SetActive(j);
                    } else if (Sink(N[j])) {
                        path = a;
                        break;
                    } else if (N[j].ts <= N[i].ts && N[j].dist > N[i].dist) {
                        N[j].parent = A[a].sister;
                        N[j].ts = N[i].ts;
                        N[j].dist = N[i].dist + 1;
                    }
                }
            } else {
                for (int32_t a = N[i].first; a != kNone; a = A[a].next) {
                    // The sink tree grows against the flow, so the arc from the neighbour into i
                    // needs the capacity.
                    if (!A[A[a].sister].rcap) continue;
                    const int32_t j = A[a].head;
                    if (N[j].parent == kNone) {
                        N[j].flags |= 1;
                        N[j].parent = A[a].sister;
                        N[j].ts = N[i].ts;
                        N[j].dist = N[i].dist + 1;
                        SetActive(j);
                    } else if (!Sink(N[j])) {
                        path = A[a].sister;
                        break;
                    } else if (N[j].ts <= N[i].ts && N[j].dist > N[i].dist) {
                        N[j].parent = A[a].sister;
                        N[j].ts = N[i].ts;
                        N[j].dist = N[i].dist + 1;
                    }
                }
            }
            // Advancing the time makes all earlier stamps stale, because the coming augmentation
            // can break the paths they vouch for.
            ++g->time;
            if (path != kNone) {
                // The node is kept for another scan, as it may have more joining arcs. Pointing
                // next to itself makes SetActive skip it during adoption.
                N[i].next = i;
                current = i;
                Augment(path);
                Adopt();
                if (noMemory) return QFS_SEG_NOMEM;
            } else {
                current = kNone;
            }
        }
        return QFS_SEG_OK;
    }
};

}  // namespace

extern "C" {

// m counts single arcs, two for each pair. The record is cleared first, so QFS_GraphFree can clean
// up after only one allocation succeeded.
int32_t QFS_GraphInit(QMEM_HANDLE hMem, QFS_GRAPH* g, int32_t n, int32_t m)
{
    if (!g) return QFS_SEG_NULL;
    std::memset(g, 0, sizeof *g);
    if (n < 1) n = 1;
    if (m < 2) m = 2;
    if ((int64_t)n * sizeof(QFS_GNODE) > 0x7FFFFF00 || (int64_t)m * sizeof(QFS_GARC) > 0x7FFFFF00) return QFS_SEG_NOMEM;
    g->nodes = (QFS_GNODE*)QMem_Alloc(hMem, n * (int32_t)sizeof(QFS_GNODE));
    g->arcs = (QFS_GARC*)QMem_Alloc(hMem, m * (int32_t)sizeof(QFS_GARC));
    if (!g->nodes || !g->arcs) {
        QFS_GraphFree(hMem, g);
        return QFS_SEG_NOMEM;
    }
    // Nodes and arcs are written whole as they are added (QFS_GraphAddNode,
    // QFS_GraphAddArcPair) and reached only through added ones.
    g->nodeLimit = n;
    g->arcLimit = m;
    return QFS_SEG_OK;
}

// Clearing the record at the end lets a second call find nothing to free.
int32_t QFS_GraphFree(QMEM_HANDLE hMem, QFS_GRAPH* g)
{
    if (!g) return QFS_SEG_NULL;
    if (g->nodes) QMem_Free(hMem, g->nodes);
    if (g->arcs) QMem_Free(hMem, g->arcs);
    for (QFS_ORPHANBLOCK* b = g->blocks; b;) {
        QFS_ORPHANBLOCK* next = b->next;
        QMem_Free(hMem, b);
        b = next;
    }
    std::memset(g, 0, sizeof *g);
    return QFS_SEG_OK;
}

int32_t QFS_GraphAddNode(QFS_GRAPH* g)
{
    if (g->nodeCount >= g->nodeLimit) return -1;
    const int32_t i = g->nodeCount++;
    QFS_GNODE& n = g->nodes[i];
    std::memset(&n, 0, sizeof n);
    n.first = n.parent = n.next = kNone;
    return i;
}

// Links each arc at the front of its start node's list and stores the other's index as sister. A
// pair beyond the limit or with a negative node, such as a failed QFS_GraphAddNode returns, is not
// linked.
void QFS_GraphAddArcPair(QFS_GRAPH* g, int32_t i, int32_t j, int32_t cap, int32_t rev)
{
    const int32_t a = g->arcCount;
    g->arcCount += 2;
    if (a + 1 >= g->arcLimit || i < 0 || j < 0) return;
    g->arcs[a] = QFS_GARC{j, g->nodes[i].first, a + 1, cap};
    g->nodes[i].first = a;
    g->arcs[a + 1] = QFS_GARC{i, g->nodes[j].first, a, rev};
    g->nodes[j].first = a + 1;
}

// Flow that can pass straight through the node is booked at once and only the difference is kept.
// Weights 5 and 2 give flow 2 and trcap 3; adding 1 and 6 then makes 4 against 6, so flow rises to
// 6 and trcap is -2.
int32_t QFS_AddTerminalWeights(QFS_GRAPH* g, int32_t i, int32_t s, int32_t t)
{
    if (!g || i < 0 || i >= g->nodeCount) return QFS_SEG_NULL;
    const int32_t d = g->nodes[i].trcap;
    if (d > 0)
        s += d;
    else
        t -= d;
    g->flow += s < t ? s : t;
    g->nodes[i].trcap = s - t;
    return QFS_SEG_OK;
}

int32_t QFS_MaxFlow(QMEM_HANDLE hMem, QFS_GRAPH* g, int32_t blockSize)
{
    if (!g) return QFS_SEG_NULL;
    if (blockSize > kMaxBlock) return QFS_SEG_TOOLARGE;
    if (blockSize < 2) blockSize = 2;
    g->blockSize = blockSize;
    Solver s{hMem, g};
    // Each solve adds a block of its own, even when free entries remain from an earlier one.
    if (!s.Refill()) return QFS_SEG_NOMEM;
    return s.Run();
}

int32_t QFS_InSinkTree(const QFS_GRAPH* g, int32_t node)
{
    return node >= 0 && (g->nodes[node].flags & 1);
}

}  // extern "C"
