/*
 * Hands registry messages to the sink in gSink, or to standard error while it is empty. gMutex
 * stays locked during the call, so a sink must not report or replace itself.
 */
#include "common/BitacoraRegistryBrl.h"

#include <iostream>
#include <mutex>

namespace brl {

namespace {
std::mutex gMutex;
TbrlRegistryErrorSink gSink;
}  // namespace

void SetRegistryErrorSink(TbrlRegistryErrorSink ASink) {
    std::lock_guard<std::mutex> lock(gMutex);
    gSink = std::move(ASink);
}

void ReportaErrorRegistry(const std::string& AMensaje) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gSink)
        gSink(AMensaje);
    else
        std::cerr << AMensaje << std::endl;
}

}  // namespace brl
