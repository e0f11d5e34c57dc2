#include "convert/convertchannel.h"
#include "convert/convrequest.h"
#include "outside/outside.h"
#include "outside/proxy.h"
#include "sim/simulator.h"
#include "web/cookiejar.h"
#include "web/fetch.h"

#include <QNetworkCookie>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

const char *const kVariables[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
                                  "no_proxy",   "NO_PROXY",   "VELORIX_CONNECT_TO"};

void clearEnvironment()
{
    for (const char *name : kVariables)
        qunsetenv(name);
}

// One request as it came in: request line, header lines as sent, body.
struct Seen {
    QByteArray line;
    QByteArrayList headers;
    QByteArray body;

    static Seen parse(const QByteArray &raw)
    {
        Seen s;
        const qsizetype end = raw.indexOf("\r\n\r\n");
        QByteArrayList lines = raw.left(end).split('\n');
        for (QByteArray &l : lines)
            l.chop(l.endsWith('\r') ? 1 : 0);
        s.line = lines.takeFirst();
        s.headers = lines;
        s.body = raw.mid(end + 4);
        return s;
    }
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &h : headers)
            if (h.toLower().startsWith(name.toLower() + ':'))
                return h.mid(name.size() + 1).trimmed();
        return QByteArray();
    }
    QByteArrayList headersWithout(const QByteArray &name) const
    {
        QByteArrayList out;
        for (const QByteArray &h : headers)
            if (!h.toLower().startsWith(name.toLower() + ':'))
                out << h;
        return out;
    }
};

// An HTTP proxy on loopback that keeps every request it is handed and passes it on to one
// server as a proxy does: the target in origin form, without the headers meant for the proxy,
// every other byte as it came; the answer goes back unchanged. With credentials required, a
// request without them is answered 407 instead.
class RecordingProxy : public QTcpServer
{
public:
    QList<Seen> seen;
    QByteArray required;   // the Proxy-Authorization value it insists on; empty: none
    int challenged = 0;

    explicit RecordingProxy(quint16 upstream) : m_upstream(upstream)
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = nextPendingConnection()) {
                connect(client, &QTcpSocket::readyRead, client, [this, client] { take(client); });
                connect(client, &QTcpSocket::disconnected, this, [this, client] {
                    m_buffers.remove(client);
                    client->deleteLater();
                });
            }
        });
    }

private:
    void take(QTcpSocket *client)
    {
        QByteArray &buffer = m_buffers[client];
        buffer += client->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const Seen head = Seen::parse(buffer.left(end + 4));
            const qsizetype length = head.header("Content-Length").toLongLong();
            if (buffer.size() < end + 4 + length)
                return;
            const QByteArray raw = buffer.left(end + 4 + length);
            buffer.remove(0, raw.size());
            seen << Seen::parse(raw);
            const Seen &s = seen.last();
            if (!required.isEmpty() && s.header("Proxy-Authorization") != required) {
                ++challenged;
                client->write("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                              "realm=\"velorix\"\r\nContent-Length: 0\r\n\r\n");
                if (s.line.endsWith("HTTP/1.0"))
                    client->disconnectFromHost();
                continue;
            }
            forward(client, s);
        }
    }

    void forward(QTcpSocket *client, const Seen &s)
    {
        QTcpSocket *&up = m_servers[client];
        if (!up) {
            up = new QTcpSocket(client);
            up->setProxy(QNetworkProxy::NoProxy);
            connect(up, &QTcpSocket::readyRead, client, [client, up] { client->write(up->readAll()); });
            connect(up, &QTcpSocket::disconnected, client, [client, up] {
                client->write(up->readAll());
                client->disconnectFromHost();
            });
            connect(client, &QObject::destroyed, this, [this, client] { m_servers.remove(client); });
            up->connectToHost(QHostAddress::LocalHost, m_upstream);
        }
        QByteArrayList parts = s.line.split(' ');
        QByteArray &target = parts[1];
        if (target.startsWith("http://")) {
            const qsizetype slash = target.indexOf('/', 7);
            target = slash < 0 ? QByteArray("/") : target.mid(slash);
        }
        QByteArray out = parts.join(' ') + "\r\n";
        for (const QByteArray &h : s.headers)
            if (!h.toLower().startsWith("proxy-"))
                out += h + "\r\n";
        up->write(out + "\r\n" + s.body);
    }

    quint16 m_upstream;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QTcpSocket *, QTcpSocket *> m_servers;
};

enum Kind { Get, Plain, Post, Convert };

} // namespace

class TestProxy : public QObject
{
    Q_OBJECT
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<RecordingProxy> proxy;
    // One service for every row: it must follow the environment as it is at each request.
    std::unique_ptr<WebService> web;

    // Runs one request of the kind to its end; its answer, or what went wrong in brackets.
    QString run(Kind kind, const QString &address)
    {
        QString answer;
        bool done = false;
        const auto finish = [&](const QString &text) {
            answer = text;
            done = true;
        };
        QObject asker;   // an answer after the wait has nobody to go to
        ConvertChannel channel(2);
        if (kind == Convert) {
            channel.setTimeoutInterval(5000);
            ConvertJob job;
            job.kind = QStringLiteral("manual");
            job.body = itemConvertBody(sim->items().at(0).id, outside::builtinPid);
            job.context = &asker;
            job.done = [&](const ConvertResult &r) {
                finish(r.outcome == ConvertResult::Outcome::Replied
                           ? (r.clickurl.isEmpty() ? QStringLiteral("[no link]") : r.clickurl)
                           : r.outcome == ConvertResult::Outcome::FailedReply ? QStringLiteral("[failed]")
                                                                              : QStringLiteral("[timed out]"));
            };
            channel.request(std::move(job));
        } else {
            // A fresh browser with one cookie of the site it asks.
            web->clearCookies();
            web->cookieJar()->setCookiesFromUrl({QNetworkCookie("velorix_visit", "1")}, QUrl(address));
            const QString site = QUrl(address).host();
            auto text = [&](const FetchResult &r) { finish(r.text); };
            switch (kind) {
            case Get: web->httpget(address, site, QString(), "gb2312", &asker, text); break;
            case Plain: web->gethtml(address, "gb2312", &asker, text); break;
            default: web->httppost(address, site, QString(), "itemid=1&title=a%20b", "gb2312", &asker, text); break;
            }
        }
        if (!QTest::qWaitFor([&] { return done; }, 8000))
            return QStringLiteral("[no answer]");
        return answer;
    }

private slots:
    void initTestCase()
    {
        clearEnvironment();
        SimOptions o;
        o.items = 5;
        o.goneShare = 0;
        sim = std::make_unique<Simulator>(o);
        QVERIFY(sim->listen());
        proxy = std::make_unique<RecordingProxy>(sim->port());
        QVERIFY(proxy->isListening());
        web = std::make_unique<WebService>();
        web->setTransferTimeout(5000);
    }
    void cleanup() { clearEnvironment(); }

    // Fetches, posts and conversions, by the proxy or past it; the simulator must receive each
    // exactly as it does without a proxy, and the caller get the same answer.
    void connectionsFollowTheSettings_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("httpProxy");
        QTest::addColumn<QString>("noProxy");
        QTest::addColumn<bool>("connectTo");
        QTest::addColumn<QByteArray>("credentials");
        QTest::addColumn<bool>("viaProxy");

        const QString item = outside::itemPageAddress(sim->items().at(0).id);
        const QString list = outside::shopListAddress(sim->options().shopHost, 1);
        const QString upload = QStringLiteral("http://mirror.velorix.test") + outside::uploadPath;
        const QString tool = QStringLiteral("http://") + outside::apiToolHost + outside::apiToolPath;
        // Addresses a connection can reach without the proxy and without the switch.
        const QString simAt = QStringLiteral("127.0.0.1:%1").arg(sim->port());
        const QString local = QStringLiteral("http://") + simAt + QStringLiteral("/index.asp");
        const QString localPost = QStringLiteral("http://") + simAt + outside::uploadPath;
        const QString at = QStringLiteral("http://127.0.0.1:%1").arg(proxy->serverPort());
        const QString withUser = QStringLiteral("http://velorix:s%40cret@127.0.0.1:%1/").arg(proxy->serverPort());
        const QByteArray basic = "Basic " + QByteArray("velorix:s@cret").toBase64();

        QTest::newRow("get") << int(Get) << item << at << "" << false << QByteArray() << true;
        QTest::newRow("plain fetch") << int(Plain) << list << at << "" << false << QByteArray() << true;
        QTest::newRow("post") << int(Post) << upload << at << "" << false << QByteArray() << true;
        QTest::newRow("conversion") << int(Convert) << tool << at << "" << false << QByteArray() << true;
        QTest::newRow("setting without scheme")
            << int(Get) << item << at.mid(7) << "" << false << QByteArray() << true;
        QTest::newRow("get, credentials") << int(Get) << item << withUser << "" << false << basic << true;
        QTest::newRow("post, credentials") << int(Post) << upload << withUser << "" << false << basic << true;
        QTest::newRow("conversion, credentials") << int(Convert) << tool << withUser << "" << false << basic << true;
        QTest::newRow("no_proxy names other hosts")
            << int(Get) << local << at << "mirror.velorix.test, 127.0.0.2,127.0.0.1:1" << false << QByteArray() << true;
        QTest::newRow("no_proxy names the host")
            << int(Get) << local << at << "localhost,127.0.0.1" << false << QByteArray() << false;
        QTest::newRow("no_proxy names host and port")
            << int(Post) << localPost << at << simAt << false << QByteArray() << false;
        QTest::newRow("no_proxy range") << int(Plain) << local << at << "10.0.0.0/8,127.0.0.0/8" << false
                                        << QByteArray() << false;
        QTest::newRow("no_proxy *") << int(Post) << localPost << at << "*" << false << QByteArray() << false;
        for (const auto &[name, kind, address] : {std::tuple{"connect-to: get", Get, item},
                                                  std::tuple{"connect-to: plain fetch", Plain, list},
                                                  std::tuple{"connect-to: post", Post, upload},
                                                  std::tuple{"connect-to: conversion", Convert, tool}})
            QTest::newRow(name) << int(kind) << address << withUser << "" << true << QByteArray() << false;
    }
    void connectionsFollowTheSettings()
    {
        QFETCH(int, kind);
        QFETCH(QString, address);
        QFETCH(QString, httpProxy);
        QFETCH(QString, noProxy);
        QFETCH(bool, connectTo);
        QFETCH(QByteArray, credentials);
        QFETCH(bool, viaProxy);
        const QByteArray connectToSim = "127.0.0.1:" + QByteArray::number(sim->port());

        // What the simulator receives without any proxy.
        qputenv("VELORIX_CONNECT_TO", connectToSim);
        sim->clearRequests();
        const QString expected = run(Kind(kind), address);
        QVERIFY2(!expected.startsWith(QLatin1Char('[')) && !expected.isEmpty(), qPrintable(expected));
        QCOMPARE(sim->requests().size(), 1);
        const QByteArray direct = sim->requests().last().raw;

        clearEnvironment();
        qputenv("http_proxy", httpProxy.toLatin1());
        if (!noProxy.isEmpty())
            qputenv("no_proxy", noProxy.toLatin1());
        if (connectTo)
            qputenv("VELORIX_CONNECT_TO", connectToSim);
        sim->clearRequests();
        proxy->seen.clear();
        proxy->challenged = 0;
        proxy->required = credentials;

        QCOMPARE(run(Kind(kind), address), expected);
        QCOMPARE(sim->requests().size(), 1);
        QCOMPARE(sim->requests().last().raw, direct);
        if (!viaProxy) {
            QCOMPARE(proxy->seen.size(), 0);
            return;
        }
        QVERIFY(!proxy->seen.isEmpty());
        const Seen asSent = Seen::parse(direct);
        const Seen &passed = proxy->seen.last();
        const QByteArrayList line = asSent.line.split(' ');
        QCOMPARE(passed.line, line[0] + ' ' + address.toLatin1() + ' ' + line[2]);
        QCOMPARE(passed.headersWithout("Proxy-Authorization"), asSent.headers);
        QCOMPARE(passed.body, asSent.body);
        if (kind != Convert)
            QCOMPARE(passed.header("Cookie"), QByteArray("velorix_visit=1"));
        if (!credentials.isEmpty()) {
            QCOMPARE(passed.header("Proxy-Authorization"), credentials);
            // The raw request cannot answer a challenge: it carries them from the start.
            if (kind == Convert)
                QCOMPARE(proxy->challenged, 0);
        }
    }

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
