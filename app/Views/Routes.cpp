/*
 * One process-wide set of routes, built on first use.
 */
#include "app/Views/Routes.h"

Routes& Routes::shared() {
    static Routes routes;
    return routes;
}
