#include "outside/outside.h"
#include "outside/proxy.h"

#include <QtTest>

namespace {

const char *const kVariables[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
                                  "no_proxy",   "NO_PROXY",   "VELORIX_CONNECT_TO"};

void clearEnvironment()
{
    for (const char *name : kVariables)
        qunsetenv(name);
}

} // namespace

class TestProxy : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { clearEnvironment(); }
    void cleanup() { clearEnvironment(); }

    // Which variable counts, and when none does.
    void settingsFromTheEnvironment_data()
    {
        QTest::addColumn<QStringList>("environment");   // NAME=value
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");          // host:port user:password, or empty: no proxy
        QTest::addColumn<bool>("warns");

        const QString api = outside::apiToolHost;
        QTest::newRow("nothing set") << QStringList() << api << "" << false;
        QTest::newRow("http_proxy") << QStringList{"http_proxy=http://proxy.lan:3128"} << api
                                    << "proxy.lan:3128 :" << false;
        QTest::newRow("lower case first")
            << QStringList{"HTTP_PROXY=http://upper:1", "http_proxy=lower:2"} << api << "lower:2 :" << false;
        QTest::newRow("HTTP_PROXY") << QStringList{"HTTP_PROXY=upper:8080"} << api << "upper:8080 :" << false;
        QTest::newRow("all_proxy after them")
            << QStringList{"all_proxy=http://all:1", "HTTP_PROXY=http://upper:2"} << api << "upper:2 :" << false;
        QTest::newRow("all_proxy alone") << QStringList{"ALL_PROXY=http://all:1"} << api << "all:1 :" << false;
        QTest::newRow("credentials, port 80 by default")
            << QStringList{"http_proxy=http://us%65r:p%3Ass@proxy.lan"} << api << "proxy.lan:80 user:p:ss" << false;
        QTest::newRow("no_proxy parent domain")
            << QStringList{"http_proxy=proxy.lan:3128", "no_proxy=localhost, taobao.com"} << api << "" << false;
        QTest::newRow("NO_PROXY") << QStringList{"http_proxy=proxy.lan:3128", "NO_PROXY=.taobao.com"} << api << ""
                                  << false;
        QTest::newRow("no_proxy other domain")
            << QStringList{"http_proxy=proxy.lan:3128", "no_proxy=tmall.com,api.taobao.com:8080"} << api
            << "proxy.lan:3128 :" << false;
        QTest::newRow("connect-to wins")
            << QStringList{"http_proxy=proxy.lan:3128", "VELORIX_CONNECT_TO=127.0.0.1:9"} << api << "" << false;
        QTest::newRow("bad port") << QStringList{"http_proxy=http://proxy.lan:99999"} << api << "" << true;
        QTest::newRow("no host") << QStringList{"http_proxy=http://:3128"} << api << "" << true;
        QTest::newRow("not an address") << QStringList{"http_proxy=http://pro xy:3128"} << api << "" << true;
        QTest::newRow("with a path") << QStringList{"http_proxy=http://proxy.lan:3128/pac"} << api << "" << true;
        QTest::newRow("socks") << QStringList{"all_proxy=socks5://proxy.lan:1080"} << api << "" << true;
        QTest::newRow("https") << QStringList{"http_proxy=https://proxy.lan:3128"} << api << "" << true;
    }
    void settingsFromTheEnvironment()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, host);
        QFETCH(QString, expected);
        QFETCH(bool, warns);
        for (const QString &setting : environment)
            qputenv(setting.section(QLatin1Char('='), 0, 0).toLatin1(), setting.section(QLatin1Char('='), 1).toUtf8());
        const QRegularExpression warning(QStringLiteral("not name a usable HTTP proxy"));
        if (warns)
            QTest::ignoreMessage(QtWarningMsg, warning);
        QTest::failOnWarning(warning);
        for (int i = 0; i < 3; ++i) {   // every connection asks; a bad setting is reported once
            const auto proxy = outside::proxyFor(host, 80);
            const QString got = proxy ? QStringLiteral("%1:%2 %3:%4")
                                            .arg(proxy->host)
                                            .arg(proxy->port)
                                            .arg(QString::fromUtf8(proxy->user), QString::fromUtf8(proxy->password))
                                      : QString();
            QCOMPARE(got, expected);
        }
    }

    void noProxyEntries_data()
    {
        QTest::addColumn<QString>("noProxy");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("bypasses");

        QTest::newRow("empty") << "" << "item.taobao.com" << 80 << false;
        QTest::newRow("*") << "*" << "item.taobao.com" << 80 << true;
        QTest::newRow("the host") << "item.taobao.com" << "item.taobao.com" << 80 << true;
        QTest::newRow("case and trailing dot") << "Item.Taobao.COM" << "item.taobao.com." << 80 << true;
        QTest::newRow("parent domain") << "taobao.com" << "item.taobao.com" << 80 << true;
        QTest::newRow("leading dot") << ".taobao.com" << "item.taobao.com" << 80 << true;
        QTest::newRow("leading dot, the domain itself") << ".taobao.com" << "taobao.com" << 80 << true;
        QTest::newRow("leading *.") << "*.taobao.com" << "item.taobao.com" << 80 << true;
        QTest::newRow("not a label boundary") << "aobao.com" << "item.taobao.com" << 80 << false;
        QTest::newRow("child does not cover parent") << "item.taobao.com" << "taobao.com" << 80 << false;
        QTest::newRow("in a list, with spaces") << "localhost , 127.0.0.1,  .taobao.com" << "dsc.taobao.com" << 80
                                                << true;
        QTest::newRow("port matches") << "item.taobao.com:80" << "item.taobao.com" << 80 << true;
        QTest::newRow("port differs") << "item.taobao.com:8080" << "item.taobao.com" << 80 << false;
        QTest::newRow("bad port") << "item.taobao.com:x" << "item.taobao.com" << 80 << false;
        QTest::newRow("address") << "127.0.0.1" << "127.0.0.1" << 80 << true;
        QTest::newRow("address is no domain") << "0.0.1" << "127.0.0.1" << 80 << false;
        QTest::newRow("range") << "192.168.0.0/16" << "192.168.7.9" << 80 << true;
        QTest::newRow("range, outside") << "192.168.0.0/16" << "192.169.0.1" << 80 << false;
        QTest::newRow("range, name") << "192.168.0.0/16" << "item.taobao.com" << 80 << false;
        QTest::newRow("IPv6") << "::1" << "[::1]" << 80 << true;
        QTest::newRow("IPv6 with port") << "[::1]:8080" << "::1" << 8080 << true;
        QTest::newRow("IPv6, other port") << "[::1]:8080" << "::1" << 80 << false;
    }
    void noProxyEntries()
    {
        QFETCH(QString, noProxy);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, bypasses);
        QCOMPARE(outside::bypassesProxy(noProxy, host, quint16(port)), bypasses);
    }
};

QTEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
