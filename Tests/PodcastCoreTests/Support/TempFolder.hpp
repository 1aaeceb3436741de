#pragma once

#include "Support/TempFolder.hpp"
