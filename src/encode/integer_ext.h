#pragma once
#include <cstdint>

#include "encode/forms.h"
#include "parse/semvalue.h"
