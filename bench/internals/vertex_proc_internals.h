// What the vertex procedure benchmark takes of the driver's internals, as
// plain functions (the driver's headers clash with the programs' gl header).
#pragma once

#include <memory>

struct GLContext;

namespace vertex_proc_bench {

// Takes the batch form's procedure-path transform from the batch slots as a
// validation in feedback mode leaves them; call in feedback mode.
bool CaptureBatchReference(GLContext* gc);

// Records to transform, with the procedure of each kind for the state as
// validation left it: the generated one (compiled on first use through the
// stub validation installed) and the procedure-path reference.
class Run {
public:
    // Batch form of size coordinates (2..4) over count records filled with
    // points; or, with arrays, count elements of the client arrays set.
    Run(GLContext* gc, bool arrays, int size, int count);
    ~Run();
    bool Ready() const;
    // True when the generated procedure is code (not the reference itself).
    bool Generated() const;
    void RunGenerated();
    void RunReference();
    // A sum over the window coordinates the last run wrote.
    double Checksum() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vertex_proc_bench
