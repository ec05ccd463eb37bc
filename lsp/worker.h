// The thread that assembles the documents' texts, newest first, off the thread that reads the
// client's messages, so that requests are answered while a large source is assembled.
#pragma once
#include <functional>
#include <thread>

#include "documents.h"

class AssemblyWorker {
public:
    using Publish = std::function<void(const AssemblyJob&, const Analysis&)>;
    AssemblyWorker(DocumentStore& store, Publish publish);
    ~AssemblyWorker();
    AssemblyWorker(const AssemblyWorker&) = delete;
    AssemblyWorker& operator=(const AssemblyWorker&) = delete;

private:
    void run();
    DocumentStore& store_;
    Publish publish_;
    std::thread thread_;
};

// The name the assembler gets for a document: the last part of its URI's path (`hello.asm`).
std::string source_name_of(const std::string& uri);
