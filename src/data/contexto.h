#pragma once

#include "configuracao.h"

#include <QString>

namespace valdoria::data {

// Process-wide state of a run, created at start and handed down to whoever needs it (tests build
// their own): the configuration records, the payment-form lists, the operator and the flags.
struct Contexto {
    QString PastaSistema;
    TEmpresa Empresa;
    TConfigPDV ConfigPDV;
    LimitesItem Limites;
    FormasPagamento Formas;
    TConfigNumarixConta ConfigNumarixConta;

    int OperadorCodigo = 0;
    QString OperadorNome;
    bool LoginAceito = false;
    bool ServidorOnline = false;
    QString ServidorHost;
    QString ServidorBanco;
    bool CertificadoConfigurado = false;
    bool CaixaAberto = false;        // cash-open flag
    bool VendasHabilitadas = false;  // sales-enabled flag
    QString DocumentoECF = QStringLiteral("NFCE");
    QString SerieECF = QStringLiteral("001");
    QString StatusTEF = QStringLiteral("SEM");
};

} // namespace valdoria::data
