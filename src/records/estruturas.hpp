// Everything an operation works on: the record types, the three registries
// of a run and the rules that are not records. Each lives in its own header;
// this one gathers them for the units that use all of them.
#pragma once

#include "records/lojas_e_pcf.hpp"
#include "records/registro_clientes.hpp"
#include "records/regras.hpp"
#include "records/tipos.hpp"
