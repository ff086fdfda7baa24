/*
 * Keeps the one Seams value in InstalledOnce, which both functions share.
 */
#include "data/seams.h"

#include "platform/installed_once.h"

Seams& seams() {
    return InstalledOnce<Seams>::get("The client's seams");
}

void installSeams(Seams replacement) {
    InstalledOnce<Seams>::install(std::move(replacement));
}
